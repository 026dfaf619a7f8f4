// Whole runs of ombrel-sim for --verify after -w and -c, and for -m, the
// compare with an image file.
#include <gtest/gtest.h>

#include "sim_runner.h"
#include "simulated_board.h"

namespace ombrel::test {
namespace {

// Identification's part of every log: 1 data read, 19 writes, 26 status reads.
constexpr size_t kIdentificationLines = 46;

// A 256-word module (pnp 0x44) on an image in the scratch folder.
class VerifyRunTest : public SimulatedBoardTest {
 protected:
  // What the host sends after identification for `arguments`: its data
  // register reads and writes. (The status reads also show the data-in
  // line, which the module leaves where the run before left it.)
  std::vector<std::string> SentAfterIdentification(const std::vector<std::string>& arguments) {
    Run(arguments);
    const std::vector<std::string> log = Log();
    std::vector<std::string> sent;
    for (size_t i = kIdentificationLines; i < log.size(); ++i) {
      if (log[i].rfind("R 379 ", 0) != 0) sent.push_back(log[i]);
    }
    return sent;
  }
  void ExpectNothingTouched(const RunResult& result) {
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 2);
    EXPECT_FALSE(FileExists(LogPath()));
  }
};

// The read-back of every form of -w is the run of frames that reads those
// words with the fewest frames: exactly what -r sends for the same words
// into a file (one ReadWordAt, then ReadNextWord), or for one word.
TEST_F(VerifyRunTest, EveryWriteFormReadsBackWithTheFewestFrames) {
  SetFile("all.bin", Counting(256, 7));
  SetFile("part.bin", Counting(16, 0x40));
  struct Case {
    std::vector<std::string> write;
    std::string out;
    std::vector<std::string> sameFrames;  // a read of the same words
  } cases[] = {
      {{"-w", "10", "5a"}, "Writing 5a to address 10\nVerified 1 word\n", {"-r", "10"}},
      {{"-w", "10-1f", "5a"},
       "Writing 5a to addresses 10 through 1f\nVerified 16 words\n",
       {"-r", "10-1f", "-back.bin"}},
      {{"-w", "-all.bin"},
       "Writing to the memory from file all.bin, starting at address zero\nVerified 256 words\n",
       {"-r", "0-ff", "-back.bin"}},
      {{"-w", "80-8f", "-part.bin"},
       "Writing to addresses 80 through 8f from file part.bin\nVerified 16 words\n",
       {"-r", "80-8f", "-back.bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write[1]);
    SetImage(std::string(256, '\0'));
    const std::vector<std::string> write = SentAfterIdentification(c.write);
    SetImage(std::string(256, '\0'));
    std::vector<std::string> verified = c.write;
    verified.insert(verified.begin(), "--verify");
    const RunResult result = Run(verified);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> expected = write;
    const std::vector<std::string> read = SentAfterIdentification(c.sameFrames);
    expected.insert(expected.end(), read.begin(), read.end());
    EXPECT_EQ(SentAfterIdentification(verified), expected);
  }
}

TEST_F(VerifyRunTest, DifferingWordsAreListedTenAtMostWithTheirCount) {
  SetImage(std::string(256, '\0'));
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {"one word",
       {"--sim-fault=word=12:7", "--verify", "-w", "10-1f", "5a"},
       "Writing 5a to addresses 10 through 1f\naddress 12: wrote 5a, read 7\n1 word differs\n"},
      {"every word, the first ten listed",
       {"--sim-fault=bit=0:1", "--verify", "-w", "0-ff", "0"},
       "Writing 0 to addresses 0 through ff\n"
       "address 0: wrote 0, read 1\naddress 1: wrote 0, read 1\naddress 2: wrote 0, read 1\n"
       "address 3: wrote 0, read 1\naddress 4: wrote 0, read 1\naddress 5: wrote 0, read 1\n"
       "address 6: wrote 0, read 1\naddress 7: wrote 0, read 1\naddress 8: wrote 0, read 1\n"
       "address 9: wrote 0, read 1\n256 words differ\n"},
      {"a clear",
       {"--sim-fault=word=15:9", "--sim-fault=word=c0:ff", "--verify", "-c"},
       "Clearing memory:  writing zeros from 0-ff (hex)\n"
       "address 15: wrote 0, read 9\naddress c0: wrote 0, read ff\n2 words differ\n"},
      {"a single word",
       {"--sim-fault=word=3:0", "--verify", "-w", "3", "ff"},
       "Writing ff to address 3\naddress 3: wrote ff, read 0\n1 word differs\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = Run(c.arguments);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 3);
  }
}

// A 4-bit module keeps the low four bits of a7: 7 reads back and matches.
TEST_F(VerifyRunTest, NarrowWordsCompareTheBitsTheModuleKeeps) {
  pnp = "43";
  RunResult result = Run({"--verify", "-w", "10", "a7"});
  EXPECT_EQ(result.out, "Writing a7 to address 10\nVerified 1 word\n");
  EXPECT_EQ(result.status, 0);
  result = Run({"--sim-fault=word=10:3", "--verify", "-w", "10", "a7"});
  EXPECT_EQ(result.out, "Writing a7 to address 10\naddress 10: wrote 7, read 3\n1 word differs\n");
  EXPECT_EQ(result.status, 3);
}

TEST_F(VerifyRunTest, VerifiedClearsReadBackWhatTheyCleared) {
  SetImage(Counting(256, 1));
  RunResult result = Run({"--verify", "-c", "10-1f"});
  EXPECT_EQ(result.out, "Clearing memory:  writing zeros from 10-1f (hex)\nVerified 16 words\n");
  EXPECT_EQ(result.status, 0);
  std::string expected = Counting(256, 1);
  expected.replace(0x10, 16, std::string(16, '\0'));
  EXPECT_EQ(Image(), expected);
  const std::vector<std::string> read = SentAfterIdentification({"-r", "10-1f", "-back.bin"});
  const std::vector<std::string> clear = SentAfterIdentification({"-c", "10-1f"});
  std::vector<std::string> frames = clear;
  frames.insert(frames.end(), read.begin(), read.end());
  EXPECT_EQ(SentAfterIdentification({"--verify", "-c", "10-1f"}), frames);

  result = Run({"--verify", "-c"});
  EXPECT_EQ(result.out, "Clearing memory:  writing zeros from 0-ff (hex)\nVerified 256 words\n");
  EXPECT_EQ(Image(), std::string(256, '\0'));
}

// Only what was written is read back: a refusal writes and reports
// nothing more; an empty file writes nothing and says so.
TEST_F(VerifyRunTest, WritesThatWriteNothingVerifyNothing) {
  SetImage(Counting(256));
  SetFile("empty.bin", "");
  SetFile("over.bin", Counting(257, 9));
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
    int status;
  } cases[] = {
      {{"-w", "100", "5"}, "Address 100 is out of the range for this SRAM (0-ff)\n", 1},
      {{"-w", "-missing.bin"}, "couldn't open the file missing.bin to read memory from\n", 1},
      {{"-c", "1f-10"}, "Problems parsing the range.  Both values should be between (0-ff)\n", 1},
      {{"-w", "1", "2", "3"}, "", 2},
      {{"-w", "-empty.bin"},
       "Writing to the memory from file empty.bin, starting at address zero\nVerified 0 words\n",
       0},
      // The memory is full before the file runs out: all of it is read back.
      {{"-w", "-over.bin"},
       "Writing to the memory from file over.bin, starting at address zero\n"
       "A address (100) that was greater than ff was found in the file\nVerified 256 words\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "--verify");
    const RunResult result = Run(arguments);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, c.status);
  }
}

TEST_F(VerifyRunTest, VerifyWithAnyOtherCommandIsRefusedUntouched) {
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"--verify", "-r", "0"}, "ombrel: --verify goes with -w and -c only, not with -r\n"},
      {{"--verify", "-t"}, "ombrel: --verify goes with -w and -c only, not with -t\n"},
      {{"--verify", "-m", "-a.bin"}, "ombrel: --verify goes with -w and -c only, not with -m\n"},
      {{"--verify", "-v"}, "ombrel: --verify goes with -w and -c only, not with -v\n"},
      {{"--verify", "-x"}, "ombrel: --verify goes with -w and -c only, not with -x\n"},
      {{"--verify", "--verify", "-w", "1", "2"}, "ombrel: --verify is given twice; give it once\n"},
      {{"--verify"}, "ombrel: --verify goes before -w or -c, and none follows it\n"},
      {{"--verify", "-c", "5"},
       "ombrel: -c takes a RANGE, as in -c 80-8f, or nothing; '5' is not a range\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const RunResult result = Run(c.arguments);
    EXPECT_EQ(result.err, c.err);
    ExpectNothingTouched(result);
  }
}

TEST_F(VerifyRunTest, VerifyStandsBeforeOrAfterThePort) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--verify", "--port=0x278", "-w", "1", "2"},
        {"--port=0x278", "--verify", "-w", "1", "2"}}) {
    SCOPED_TRACE(arguments[0]);
    const RunResult result = Run(arguments);
    EXPECT_EQ(result.out, "Writing 2 to address 1\nVerified 1 word\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(Log().front(), "R 278 00");
  }
}

// -m reads with the fewest frames and writes nothing: its accesses are
// those of -r into a file for the same words.
TEST_F(VerifyRunTest, CompareReadsTheMemoryAgainstTheFile) {
  SetImage(Counting(256));
  std::string changed = Counting(256);
  changed[5] = 'x';
  changed[0x80] = 0;
  SetFile("same.bin", Counting(256));
  SetFile("changed.bin", changed);
  SetFile("part.bin", Counting(16, 0x10));
  SetFile("short.bin", "\x40\x41\x42");
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
    int status;
    std::vector<std::string> sameFrames;
    std::string err = "";
  } cases[] = {
      {{"-m", "-same.bin"},
       "Comparing the memory with file same.bin, starting at address zero\nVerified 256 words\n",
       0,
       {"-r", "0-ff", "-back.bin"}},
      {{"-m", "-changed.bin"},
       "Comparing the memory with file changed.bin, starting at address zero\n"
       "address 5: file holds 78, memory holds 5\naddress 80: file holds 0, memory holds 80\n2 "
       "words differ\n",
       3,
       {"-r", "0-ff", "-back.bin"}},
      {{"-m", "10-1f", "-part.bin"},
       "Comparing addresses 10 through 1f with file part.bin\nVerified 16 words\n",
       0,
       {"-r", "10-1f", "-back.bin"}},
      {{"-m", "20-2f", "-part.bin"},
       "Comparing addresses 20 through 2f with file part.bin\n"
       "address 20: file holds 10, memory holds 20\naddress 21: file holds 11, memory holds 21\n"
       "address 22: file holds 12, memory holds 22\naddress 23: file holds 13, memory holds 23\n"
       "address 24: file holds 14, memory holds 24\naddress 25: file holds 15, memory holds 25\n"
       "address 26: file holds 16, memory holds 26\naddress 27: file holds 17, memory holds 27\n"
       "address 28: file holds 18, memory holds 28\naddress 29: file holds 19, memory holds 29\n16 "
       "words differ\n",
       3,
       {"-r", "20-2f", "-back.bin"}},
      // A shorter file compares the words it holds, and says so.
      {{"-m", "40-4f", "-short.bin"},
       "Comparing addresses 40 through 4f with file short.bin\nVerified 3 words\n",
       0,
       {"-r", "40-42", "-back.bin"},
       "ombrel: short.bin holds 3 words, fewer than the 16 of the range 40-4f: only they are "
       "compared\n"},
      {{"-m", "-short.bin"},
       "Comparing the memory with file short.bin, starting at address zero\n"
       "address 0: file holds 40, memory holds 0\naddress 1: file holds 41, memory holds 1\n"
       "address 2: file holds 42, memory holds 2\n3 words differ\n",
       3,
       {"-r", "0-2", "-back.bin"},
       "ombrel: short.bin holds 3 words, fewer than the 256 of the memory: only they are "
       "compared\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const RunResult result = Run(c.arguments);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(SentAfterIdentification(c.arguments), SentAfterIdentification(c.sameFrames));
  }
  EXPECT_EQ(Image(), Counting(256));
}

// A text image holds runs of words at its own addresses: each run is read
// back as one run of frames, and only its words are compared.
TEST_F(VerifyRunTest, SparseImagesAreReadBackRunByRun) {
  SetImage(std::string(256, '\0'));
  SetFile("part.mem", "@10\n5\n6\n7\n@80\nff\n");
  const std::vector<std::string> write = {"--format=mem", "--verify", "-w", "-part.mem"};
  RunResult result = Run(write);
  EXPECT_EQ(result.out,
            "Writing to the memory from file part.mem at the addresses it holds\n"
            "Verified 4 words\n");
  EXPECT_EQ(result.status, 0);
  std::vector<std::string> frames = SentAfterIdentification({"--format=mem", "-w", "-part.mem"});
  for (const std::vector<std::string>& read :
       {std::vector<std::string>{"-r", "10-12", "-back.bin"}, {"-r", "80"}}) {
    const std::vector<std::string> sent = SentAfterIdentification(read);
    frames.insert(frames.end(), sent.begin(), sent.end());
  }
  EXPECT_EQ(SentAfterIdentification(write), frames);

  result = Run({"--sim-fault=word=11:9", "--format=mem", "-m", "-part.mem"});
  EXPECT_EQ(result.out,
            "Comparing the memory with file part.mem at the addresses it holds\n"
            "address 11: file holds 6, memory holds 9\n1 word differs\n");
  EXPECT_EQ(result.status, 3);
}

// The file and range rules of -w, with its messages; nothing is written.
TEST_F(VerifyRunTest, CompareRefusesAsTheWriteCommandDoes) {
  SetImage(Counting(256));
  SetFile("data.bin", "abc");
  SetFile("over.bin", Counting(257));
  SetFile("empty.bin", "");
  SetFile("eof.hex", ":00000001FF\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {{"-m", "10"},
       "Problems parsing the filename argument\n",
       "ombrel: '10' is not a file argument: file names start with -, as in -10\n",
       1},
      {{"-m", "-"},
       "couldn't open the file  to read memory from\n",
       "ombrel: a file argument of '-' alone names no file\n",
       1},
      {{"-m", "-missing.bin"},
       "couldn't open the file missing.bin to read memory from\n",
       "ombrel: cannot open missing.bin: No such file or directory\n",
       1},
      {{"-m", "10-10", "-data.bin"},
       "Problems parsinq the ranqe.  Both values should be between (0-ff)\n",
       "ombrel: the range '10-10' names one address; a range names at least two\n",
       1},
      // A file with no words has nothing to compare: refused, nothing read.
      {{"-m", "-empty.bin"},
       "",
       "ombrel: empty.bin holds no words: there is nothing to compare\n",
       1},
      {{"-m", "0-f", "-empty.bin"},
       "",
       "ombrel: empty.bin holds no words: there is nothing to compare\n",
       1},
      {{"--format=ihex", "-m", "-eof.hex"},
       "",
       "ombrel: eof.hex holds no words: there is nothing to compare\n",
       1},
      {{"-m", "1f-10", "-missing.bin"},
       "couldn't open the file -missing.bin to read memory f rom\n",
       "ombrel: cannot open missing.bin: No such file or directory\n",
       1},
      {{"-m", "10-1f", "back.bin"},
       "",
       "ombrel: 'back.bin' is not a file argument: file names start with -, as in -back.bin\n",
       2},
      {{"-m"}, "", "ombrel: -m takes -FILE or RANGE -FILE (see ombrel -h)\n", 2},
      {{"-m", "10", "-data.bin"}, "", "ombrel: -m takes -FILE or RANGE -FILE (see ombrel -h)\n", 2},
      {{"-m", "0-1", "-data.bin", "x"},
       "",
       "ombrel: -m takes -FILE or RANGE -FILE (see ombrel -h)\n",
       2},
      // As far as the memory goes, then the message of -w.
      {{"-m", "-over.bin"},
       "Comparing the memory with file over.bin, starting at address zero\nVerified 256 words\n"
       "A address (100) that was greater than ff was found in the file\n",
       "",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.size() > 1 ? c.arguments[1] : c.arguments[0]);
    const RunResult result = Run(c.arguments);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
  }
  EXPECT_EQ(Image(), Counting(256));
}

}  // namespace
}  // namespace ombrel::test
