// Whole runs of ombrel-sim for the clear, read and write commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "sim_runner.h"
#include "simulated_board.h"

namespace ombrel::test {
namespace {

// A 256-word module (pnp 0x44: 8-bit words, 8 address bits) on an image in
// the scratch folder, so runs see each other's writes.
class TransferRunTest : public SimulatedBoardTest {
 protected:
  void ExpectRefused(const RunResult& result, const std::string& out) {
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.status, 1) << result.err;
  }
};

TEST_F(TransferRunTest, ClearAnnouncesAndZeroesEveryWord) {
  SetImage(Counting(256, 1));
  const RunResult result = Run({"-c"});
  EXPECT_EQ(result.out, "Clearing memory:  writing zeros from 0-ff (hex)\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Image(), std::string(256, '\0'));
  // Identification, one WriteWordAt of 8 + 1 + 8 cycles, 255 clear frames.
  const LogCounts log = ReadLog(LogPath());
  EXPECT_EQ(log.dataWrites, 19 + (17 * 2 + 1) + 255 * 3);
  EXPECT_EQ(log.statusReads, (9 * 2 + 8) + 17 * 2 + 255 * 2);
  EXPECT_EQ(log.dataReads, 1 + 1 + 255);
  EXPECT_EQ(log.notes, 0);
}

// The same run as the whole clear, from the range's start: one
// WriteWordAt of 0, then a ClearNextWord for each further word.
TEST_F(TransferRunTest, ClearOfARangeLeavesTheRestAsItWas) {
  SetImage(Counting(256, 1));
  const RunResult result = Run({"-c", "10-1f"});
  EXPECT_EQ(result.out, "Clearing memory:  writing zeros from 10-1f (hex)\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  std::string expected = Counting(256, 1);
  expected.replace(0x10, 16, std::string(16, '\0'));
  EXPECT_EQ(Image(), expected);
  const LogCounts log = ReadLog(LogPath());
  EXPECT_EQ(log.dataWrites, 19 + (17 * 2 + 1) + 15 * 3);
  EXPECT_EQ(log.dataReads, 1 + 1 + 15);
  // The whole memory named as a range clears as -c alone does.
  EXPECT_EQ(Run({"-c", "0-ff"}).out, "Clearing memory:  writing zeros from 0-ff (hex)\n");
  EXPECT_EQ(Image(), std::string(256, '\0'));
}

TEST_F(TransferRunTest, ClearOfARefusedRangeClearsNothing) {
  SetImage(Counting(256, 1));
  for (const char* range : {"1f-10", "5-5", "0-100", "-5", "x-10"}) {
    SCOPED_TRACE(range);
    ExpectRefused(Run({"-c", range}),
                  "Problems parsing the range.  Both values should be between (0-ff)\n");
  }
  EXPECT_EQ(Image(), Counting(256, 1));
}

// The line on standard output is the command's own; standard error says why.
TEST_F(TransferRunTest, FilesThatCannotBeOpenedAreExplained) {
  SetImage(Counting(256));
  mkdir(folder.File("locked").c_str(), 0500);
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
  } cases[] = {
      {{"-w", "-nofile.bin"},
       "couldn't open the file nofile.bin to read memory from\n",
       "ombrel: cannot open nofile.bin: No such file or directory\n"},
      {{"-w", "10-1f", "-nofile.bin"},
       "couldn't open the file -nofile.bin to read memory f rom\n",
       "ombrel: cannot open nofile.bin: No such file or directory\n"},
      {{"-r", "10-1f", "-no/such/dir.bin"},
       "couldn't open the file -no/such/dir.bin to write memory to\n",
       "ombrel: cannot open no/such/dir.bin: No such file or directory\n"},
      {{"-r", "10-1f", "-"},
       "couldn't open the file - to write memory to\n",
       "ombrel: a file argument of '-' alone names no file\n"},
      {{"-w", "-"},
       "couldn't open the file  to read memory from\n",
       "ombrel: a file argument of '-' alone names no file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const RunResult result = Run(c.arguments);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
  }
  if (geteuid() != 0) {  // root writes into any folder
    const RunResult result = Run({"-r", "10-1f", "-locked/out.bin"});
    EXPECT_EQ(result.err, "ombrel: cannot open locked/out.bin: Permission denied\n");
  }
  EXPECT_EQ(Image(), Counting(256));
}

TEST_F(TransferRunTest, FileArgumentsWithoutTheirDashGetAHint) {
  SetImage(Counting(256));
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
  } cases[] = {
      {{"-r", "0-ff", "back.bin"},
       "Problems parsing the filename\n",
       "ombrel: 'back.bin' is not a file argument: file names start with -, as in -back.bin\n"},
      {{"-w", "image.bin"},
       "Problems parsing the filename argument\n",
       "ombrel: 'image.bin' is not a file argument: file names start with -, as in -image.bin\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const RunResult result = Run(c.arguments);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
  }
  EXPECT_FALSE(FileExists(folder.File("back.bin")));
  EXPECT_EQ(Image(), Counting(256));
}

TEST_F(TransferRunTest, ClearOfAOneWordMemory) {
  pnp = "04";
  SetImage("\x5a");
  const RunResult result = Run({"-c"});
  EXPECT_EQ(result.out, "Clearing memory:  writing zeros from 0-0 (hex)\n");
  EXPECT_EQ(Image(), std::string(1, '\0'));
  EXPECT_EQ(ReadLog(LogPath()).dataWrites, 19 + (8 + 1 + 1) * 2 + 1);
}

TEST_F(TransferRunTest, SingleWords) {
  SetImage(Counting(256));
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
    int status;
  } cases[] = {
      {{"-w", "10", "ff"}, "Writing ff to address 10\n", 0},
      {{"-r", "10"}, "Address 10 - ff\n", 0},
      {{"-w", "11", "1ff"}, "Writing ff to address 11\n", 0},
      {{"-w", "12", "-5"}, "Writing fb to address 12\n", 0},
      {{"-w", "13", "100"}, "Writing 0 to address 13\n", 0},
      {{"-r", "12zz"}, "Address 12 - fb\n", 0},
      {{"-r", "0xff"}, "Address ff - ff\n", 0},
      // The word is shown, but the file asked for is not written: a failure.
      {{"-r", "20", "anything"},
       "Writing a file with data from a single address is not supported\nAddress 20 - 20\n",
       1},
      {{"-r", "20", "-x.bin"},
       "Writing a file with data from a single address is not supported\nAddress 20 - 20\n",
       1},
      {{"-r", "100"}, "Address 100 is out of the range for this SRAM (0-ff)\n", 1},
      {{"-r", "100", "x"},
       "Writing a file with data from a single address is not supported\n"
       "Address 100 is out of the range for this SRAM (0-ff) \n",
       1},
      {{"-w", "100", "5"}, "Address 100 is out of the range for this SRAM (0-ff)\n", 1},
      {{"-r", "100000010"}, "Address 100000010 is out of the range for this SRAM (0-ff)\n", 1},
      {{"-w", "zz", "5"}, "Address ffffffff is out of the range for this SRAM (0-ff)\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    const RunResult result = Run(c.arguments);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, c.status) << result.err;
  }
  EXPECT_FALSE(FileExists(folder.File("x.bin")));
  std::string expected = Counting(256);
  expected[0x10] = expected[0x11] = '\xff';
  expected[0x12] = '\xfb';
  expected[0x13] = '\0';
  EXPECT_EQ(Image(), expected);
}

TEST_F(TransferRunTest, RefusedValuesWriteNothing) {
  SetImage(Counting(256));
  const RunResult noNumber = Run({"-w", "10", "zz"});
  ExpectRefused(noNumber, "");
  EXPECT_NE(noNumber.err.find("ombrel: data value 'zz'"), std::string::npos);
  const RunResult noAddress = Run({"-r", "zz"});
  ExpectRefused(noAddress, "Address ffffffff is out of the range for this SRAM (0-ff)\n");
  EXPECT_NE(noAddress.err.find("'zz' holds no hexadecimal number"), std::string::npos);
  ExpectRefused(Run({"-w", "10-1f", "zz"}), "");
  EXPECT_EQ(Image(), Counting(256));
}

TEST_F(TransferRunTest, DumpLayout) {
  SetImage(Counting(256));
  RunResult result = Run({"-r", "80-8f"});
  EXPECT_EQ(result.out,
            "Reading from addresses 80 through 8f\n"
            "0080:80 81 82 83 84 85 86 87 88 89 8a 8b 8c 8d 8e 8f \n");
  result = Run({"-r", "5-25"});
  EXPECT_EQ(result.out,
            "Reading from addresses 5 through 25\n"
            "0005:05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 \n"
            "0015:15 16 17 18 19 1a 1b 1c 1d 1e 1f 20 21 22 23 24 \n"
            "0025:25 \n");
  EXPECT_EQ(result.status, 0);
  // Each dumped word has its own ReadWordAt: 1 + 8 + 7 cycles.
  const LogCounts log = ReadLog(LogPath());
  EXPECT_EQ(log.dataWrites, 19 + 33 * (16 * 2 + 1));
}

TEST_F(TransferRunTest, DumpOfALargeMemoryWidensTheAddress) {
  pnp = "8c";  // 17 address bits
  const RunResult result = Run({"-r", "1fff0-1ffff"});
  EXPECT_EQ(result.out,
            "Reading from addresses 1fff0 through 1ffff\n"
            "1fff0:00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n");
}

TEST_F(TransferRunTest, RefusedRanges) {
  SetImage(Counting(256));
  const std::string consoleMessage =
      "Problems parsing the range.  Both values should be between (0-ff)\n";
  for (const char* range : {"5-5", "8f-80", "0-100", "-5", "x-10", "10-"}) {
    SCOPED_TRACE(range);
    ExpectRefused(Run({"-r", range}), consoleMessage);
    ExpectRefused(Run({"-w", range, "7"}), consoleMessage);
  }
  EXPECT_EQ(Image(), Counting(256));
  EXPECT_EQ(Run({"-r", "0-1"}).status, 0);
}

TEST_F(TransferRunTest, RangeFill) {
  SetImage(Counting(256));
  const RunResult result = Run({"-w", "10-1f", "5a"});
  EXPECT_EQ(result.out, "Writing 5a to addresses 10 through 1f\n");
  EXPECT_EQ(result.status, 0);
  std::string expected = Counting(256);
  for (int a = 0x10; a <= 0x1f; ++a) expected[a] = 0x5a;
  EXPECT_EQ(Image(), expected);
  // One WriteWordAt (17 cycles), then 15 WriteNextWord frames of 8 cycles.
  EXPECT_EQ(ReadLog(LogPath()).dataWrites, 19 + (17 * 2 + 1) + 15 * (8 * 2 + 1));
}

TEST_F(TransferRunTest, RangeToFileAndBack) {
  SetImage(Counting(256));
  RunResult result = Run({"-r", "10-1f", "-out.bin"});
  EXPECT_EQ(result.out, "Reading from addresses 10 through 1f\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadWholeFile(folder.File("out.bin")), Counting(16, 0x10));
  // One ReadWordAt (16 cycles), then 15 ReadNextWord frames of 8 cycles.
  EXPECT_EQ(ReadLog(LogPath()).dataWrites, 19 + (16 * 2 + 1) + 15 * (8 * 2 + 1));

  result = Run({"-w", "80-8f", "-out.bin"});
  EXPECT_EQ(result.out, "Writing to addresses 80 through 8f from file out.bin\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Image().substr(0x80, 16), Counting(16, 0x10));
  // A B of x-y.bin names the file -y.bin.
  WriteWholeFile(folder.File("-y.bin"), "\x01\x02");
  EXPECT_EQ(Run({"-w", "0-1", "x-y.bin"}).status, 0);
  EXPECT_EQ(Image().substr(0, 2), "\x01\x02");
}

// Through a pipe, as in "ombrel -r 0-ff -/dev/stdout | hexdump -C".
TEST_F(TransferRunTest, RangeToAPipe) {
  SetImage(Counting(256));
  const std::string command = std::string(OMBREL_SIM_PATH) + " --sim-pnp=44 --sim-sram=" + Sram() +
                              " -r 41-43 -/dev/stdout";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    out.append(buffer, count);
  }
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(out, "Reading from addresses 41 through 43\nABC");
}

TEST_F(TransferRunTest, RangeToFileRefusalsLeaveTheFileSystemAsItWas) {
  const std::string existing = folder.File("keep.bin");
  WriteWholeFile(existing, "precious");
  RunResult result = Run({"-r", "1f-10", "-keep.bin"});
  ExpectRefused(result, "Problems parsing the range.  Both values should be between (O-ff)\n");
  EXPECT_EQ(ReadWholeFile(existing), "precious");
  result = Run({"-r", "1f-10", "-new.bin"});
  ExpectRefused(result, "Problems parsing the range.  Both values should be between (O-ff)\n");
  EXPECT_FALSE(FileExists(folder.File("new.bin")));
  ExpectRefused(Run({"-r", "10-1f", "x"}), "Problems parsing the filename\n");
  EXPECT_FALSE(FileExists(folder.File("x")));
  ExpectRefused(Run({"-r", "10-1f", "-"}), "couldn't open the file - to write memory to\n");
  ExpectRefused(Run({"-r", "10-1f", "-no/such/dir.bin"}),
                "couldn't open the file -no/such/dir.bin to write memory to\n");
}

TEST_F(TransferRunTest, SilentModuleDuringAReadLeavesTheFileAsItWas) {
  const std::string existing = folder.File("keep.bin");
  WriteWholeFile(existing, "precious");
  const RunResult result = Run({"--sim-fault=hang-after=200", "-r", "0-ff", "-keep.bin"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("does not answer"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(existing), "precious");
  EXPECT_EQ(Run({"--sim-fault=hang-after=200", "-r", "0-ff", "-new.bin"}).status, 1);
  EXPECT_FALSE(FileExists(folder.File("new.bin")));
}

TEST_F(TransferRunTest, RangeFromFileOfOtherLengths) {
  SetImage(Counting(256));
  WriteWholeFile(folder.File("short.bin"), "\xaa\xbb\xcc");
  WriteWholeFile(folder.File("long.bin"), std::string(100, '\x77'));
  WriteWholeFile(folder.File("empty.bin"), "");
  EXPECT_EQ(Run({"-w", "10-1f", "-short.bin"}).status, 0);
  EXPECT_EQ(Run({"-w", "40-4f", "-long.bin"}).status, 0);
  EXPECT_EQ(Run({"-w", "60-6f", "-empty.bin"}).status, 0);
  std::string expected = Counting(256);
  expected.replace(0x10, 3, "\xaa\xbb\xcc");
  expected.replace(0x40, 16, std::string(16, '\x77'));
  EXPECT_EQ(Image(), expected);
}

TEST_F(TransferRunTest, RangeFromFileRefusals) {
  SetImage(Counting(256));
  WriteWholeFile(folder.File("data.bin"), "abc");
  ExpectRefused(Run({"-w", "10-10", "-data.bin"}),
                "Problems parsinq the ranqe.  Both values should be between (0-ff)\n");
  // The file is opened before the range is read.
  ExpectRefused(Run({"-w", "1f-10", "-missing.bin"}),
                "couldn't open the file -missing.bin to read memory f rom\n");
  ExpectRefused(Run({"-w", "10-1f", "-5"}), "couldn't open the file -5 to read memory f rom\n");
  EXPECT_EQ(Image(), Counting(256));
}

TEST_F(TransferRunTest, WholeMemoryFromFile) {
  SetImage(std::string(256, '\0'));
  WriteWholeFile(folder.File("all.bin"), Counting(256, 3));
  RunResult result = Run({"-w", "-all.bin"});
  EXPECT_EQ(result.out, "Writing to the memory from file all.bin, starting at address zero\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Image(), Counting(256, 3));

  WriteWholeFile(folder.File("over.bin"), Counting(257, 9));
  result = Run({"-w", "-over.bin"});
  EXPECT_EQ(result.out,
            "Writing to the memory from file over.bin, starting at address zero\n"
            "A address (100) that was greater than ff was found in the file\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Image(), Counting(256, 9));

  WriteWholeFile(folder.File("none.bin"), "");
  result = Run({"-w", "-none.bin"});
  EXPECT_EQ(result.out, "Writing to the memory from file none.bin, starting at address zero\n");
  EXPECT_EQ(Image(), Counting(256, 9));
  EXPECT_EQ(ReadLog(LogPath()).dataWrites, 19);
}

TEST_F(TransferRunTest, WholeMemoryRefusals) {
  SetImage(Counting(256));
  ExpectRefused(Run({"-w", "10"}), "Problems parsing the filename argument\n");
  ExpectRefused(Run({"-w", "x-y.bin"}), "Problems parsing the filename argument\n");
  ExpectRefused(Run({"-w", "-"}), "couldn't open the file  to read memory from\n");
  ExpectRefused(Run({"-w", "-missing.bin"}),
                "couldn't open the file missing.bin to read memory from\n");
  mkdir(folder.File("folder").c_str(), 0700);
  const RunResult folderResult = Run({"-w", "-folder"});
  EXPECT_EQ(folderResult.status, 1);
  EXPECT_NE(folderResult.err.find("ombrel: cannot read folder: Is a directory"), std::string::npos)
      << folderResult.err;
  EXPECT_EQ(Image(), Counting(256));
}

TEST_F(TransferRunTest, WrongArgumentCountsPrintOnlyAHint) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-r"}, {"-w"}, {"-r", "1", "2", "3"}, {"-w", "1", "2", "3"}}) {
    SCOPED_TRACE(arguments.size());
    const RunResult result = Run(arguments);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("ombrel: " + arguments[0] + " takes"), std::string::npos);
    EXPECT_EQ(ReadLog(LogPath()).dataWrites, 19);  // identification only
  }
}

TEST_F(TransferRunTest, NarrowWordsReadBackAsWritten) {
  for (const char* narrow : {"43", "42", "41"}) {  // 4-, 2- and 1-bit words
    SCOPED_TRACE(narrow);
    pnp = narrow;
    std::remove(Sram().c_str());
    EXPECT_EQ(Run({"-w", "10", "a7"}).out, "Writing a7 to address 10\n");
    const int mask = std::string(narrow) == "43" ? 0xF : std::string(narrow) == "42" ? 3 : 1;
    char expected[32];
    std::snprintf(expected, sizeof expected, "Address 10 - %x\n", 0xA7 & mask);
    EXPECT_EQ(Run({"-r", "10"}).out, expected);
    EXPECT_EQ(ReadLog(LogPath()).notes, 0);
  }
}

TEST_F(TransferRunTest, UnsupportedModulesAreRefusedBeforeAnyFrame) {
  for (const char* wide : {"45", "46", "47", "f8", "fc"}) {
    SCOPED_TRACE(wide);
    pnp = wide;
    const RunResult result = RunSim(folder.path(), {"--sim-pnp=" + pnp, "--sim-sram=none",
                                                    "--sim-log=" + LogPath(), "-r", "0"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("ombrel: the module reports"), std::string::npos) << result.err;
    EXPECT_EQ(ReadLog(LogPath()).dataWrites, 19);
  }
}

TEST_F(TransferRunTest, ModuleStopsAnsweringInTheMiddleOfAClear) {
  SetImage(Counting(256, 1));
  const RunResult result = Run({"--sim-data=0a", "--sim-fault=hang-after=100", "-c"});
  EXPECT_EQ(result.out, "Clearing memory:  writing zeros from 0-ff (hex)\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("does not answer"), std::string::npos);
  EXPECT_EQ(ReadLog(LogPath()).lines.back(), "W 378 0a");
}

TEST_F(TransferRunTest, ModuleStopsAnsweringInTheMiddleOfAFileLoad) {
  SetImage(std::string(256, '\0'));
  WriteWholeFile(folder.File("all.bin"), Counting(256, 1));
  const RunResult result = Run({"--sim-data=c3", "--sim-fault=hang-after=300", "-w", "-all.bin"});
  EXPECT_EQ(result.out, "Writing to the memory from file all.bin, starting at address zero\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("ombrel: the module does not answer"), std::string::npos);
  EXPECT_EQ(ReadLog(LogPath()).lines.back(), "W 378 03");
  // The words written before the module went silent are in place.
  EXPECT_EQ(Image().substr(0, 8), Counting(8, 1));
}

TEST_F(TransferRunTest, SramImageLastsAndIsNeverResized) {
  EXPECT_EQ(Run({"-w", "7", "42"}).status, 0);
  EXPECT_EQ(Image().size(), 256u);
  EXPECT_EQ(Run({"-r", "7"}).out, "Address 7 - 42\n");
  WriteWholeFile(Sram(), "short");
  const RunResult result = Run({"-r", "7"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("holds 5 bytes"), std::string::npos) << result.err;
  EXPECT_EQ(Image(), "short");
}

// A hole in a mapped image ends a run with SIGBUS where the file system is
// full, so a run reserves every block of a new image and of a sparse one.
TEST_F(TransferRunTest, SramImageHasEveryBlockReserved) {
  pnp = "7c";  // 32768 words
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* out;
  } cases[] = {
      {"new", [] {}, "Address 7000 - 0\n"},
      {"sparse",
       [this] {
         const int fd = open(Sram().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         ASSERT_EQ(ftruncate(fd, 32768), 0);
         ASSERT_EQ(pwrite(fd, "\x42", 1, 0x7000), 1);
         close(fd);
       },
       "Address 7000 - 42\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Sram());
    c.make();
    const RunResult result = Run({"-r", "7000"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
    struct stat info {};
    ASSERT_EQ(stat(Sram().c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 32768);
    EXPECT_GE(info.st_blocks * 512, 32768);
  }
}

// Where the blocks cannot be had (here a file-size limit; a full file
// system alike) the run ends with a message before any access, and leaves
// no image or half-made file behind.
TEST_F(TransferRunTest, SramImageThatCannotBeReservedEndsTheRun) {
  const RunResult result = RunSimInShell(
      folder.path(), {"--sim-pnp=7c", "--sim-sram=" + Sram(), "-r", "7000"}, "ulimit -f 8;", "");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "ombrel: cannot reserve 32768 bytes for simulated SRAM image " + Sram() +
                            ": File too large\n");
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    EXPECT_EQ(entry.path().filename().string().rfind("sram", 0), std::string::npos) << entry.path();
  }
}

TEST_F(TransferRunTest, DefaultSramLivesUnderTheStateFolder) {
  const RunResult result = RunSim(folder.path(), {"--sim-pnp=44", "-w", "3", "9"},
                                  {{"XDG_STATE_HOME", folder.File("xdg")}});
  EXPECT_EQ(result.status, 0);
  const std::string image = ReadWholeFile(folder.File("xdg/ombrel-sim/sram-44.bin"));
  ASSERT_EQ(image.size(), 256u);
  EXPECT_EQ(image[3], 9);
}

// --sim-help ends with the image these options name, resolved as a run
// resolves it.
TEST_F(TransferRunTest, SimHelpNamesThisRunsSramImage) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--sim-pnp=44", "--sim-help"}, folder.File("xdg/ombrel-sim/sram-44.bin")},
      {{"--sim-help"}, folder.File("xdg/ombrel-sim/sram-7c.bin")},
      {{"--sim-sram=here.bin", "--sim-help"}, "here.bin"},
      {{"--sim-help", "--sim-sram=none"}, "none, a memory that starts at 0 and is discarded"},
  };
  for (const auto& [arguments, image] : cases) {
    const RunResult result =
        RunSim(folder.path(), arguments, {{"XDG_STATE_HOME", folder.File("xdg")}});
    EXPECT_EQ(result.status, 0);
    const std::string last = "\n\nThis run's SRAM image: " + image + "\n";
    ASSERT_GE(result.out.size(), last.size());
    EXPECT_EQ(result.out.substr(result.out.size() - last.size()), last);
  }
  EXPECT_FALSE(std::filesystem::exists(folder.File("xdg")));
}

// A state folder that cannot be made names the image it was for and the
// option that puts it elsewhere; the port is never touched.
TEST_F(TransferRunTest, AStateFolderThatCannotBeMadeNamesTheImageAndTheWayOut) {
  // A link to a folder that is gone, as to an unplugged drive; root too
  // cannot make a folder in it.
  std::filesystem::create_symlink(folder.File("gone"), folder.File("drive"));
  const RunResult result =
      RunSim(folder.path(), {"--sim-log=" + folder.File("port.log"), "-w", "3", "9"},
             {{"XDG_STATE_HOME", folder.File("drive/state")}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "ombrel: cannot create folder " + folder.File("drive/state") +
                " for the simulated SRAM image " +
                folder.File("drive/state/ombrel-sim/sram-7c.bin") +
                ": No such file or directory; give --sim-sram=FILE to keep it elsewhere\n");
  EXPECT_EQ(ReadWholeFile(folder.File("port.log")), "");
}

TEST_F(TransferRunTest, OverlappingRunsTakeTurns) {
  SetImage(std::string(256, '\0'));
  const int fd = open(Sram().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_TRUE(LockLikeARun(fd));
  SimProcess waiting(folder.path(), {"--sim-pnp=44", "--sim-sram=" + Sram(), "-w", "0-7f", "11"});
  EXPECT_TRUE(waiting.WaitForError("ombrel: waiting for another run on the simulated board\n"));
  EXPECT_FALSE(waiting.Finished());
  close(fd);
  SimProcess second(folder.path(), {"--sim-pnp=44", "--sim-sram=" + Sram(), "-w", "80-ff", "22"});
  EXPECT_EQ(waiting.Wait().status, 0);
  EXPECT_EQ(second.Wait().status, 0);
  EXPECT_EQ(Image(), std::string(128, '\x11') + std::string(128, '\x22'));
}

// The board's memory replaced by a rename while a run waits its turn (a
// restored image): the run that gets the turn writes the new file, which
// its --verify then reads, not the old one that no name leads to any more.
TEST_F(TransferRunTest, RunThatWaitedOnAReplacedImageWritesTheNewOne) {
  SetImage(std::string(256, '\0'));
  const int fd = open(Sram().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_TRUE(LockLikeARun(fd));
  SimProcess waiting(folder.path(),
                     {"--sim-pnp=44", "--sim-sram=" + Sram(), "--verify", "-w", "0-7f", "11"});
  ASSERT_TRUE(waiting.WaitForError("ombrel: waiting for another run on the simulated board\n"));
  WriteWholeFile(folder.File("restored.bin"), std::string(256, '\x22'));
  ASSERT_EQ(rename(folder.File("restored.bin").c_str(), Sram().c_str()), 0);
  close(fd);
  const RunResult result = waiting.Wait();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Image(), std::string(128, '\x11') + std::string(128, '\x22'));
}

}  // namespace
}  // namespace ombrel::test
