// Whole runs with arguments that hold more than their number, refused
// ranges and forms that come close to a command's: the note on standard
// error, exactly, and a run that is otherwise the one version 1.3 made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_runner.h"
#include "simulated_board.h"

namespace ombrel::test {
namespace {

// 256 words of 8 bits, each holding its address, so that a write shows.
class ArgumentNotesRunTest : public SimulatedBoardTest {
 protected:
  void SetUp() override { SetImage(Counting(256)); }

  // The run's result, its port log and the memory after it; the memory is
  // set back for the next run.
  struct Observed {
    RunResult result;
    std::string log;
    std::string memory;
  };
  Observed Run(const std::vector<std::string>& command) const {
    const std::string before = Image();
    Observed observed;
    observed.result = SimulatedBoardTest::Run(command);
    observed.log = ReadWholeFile(LogPath());
    observed.memory = Image();
    SetImage(before);
    return observed;
  }
};

// What was read is what version 1.3 read: the same console text, frames,
// memory and status as the form that holds only what was read.
TEST_F(ArgumentNotesRunTest, PartlyReadArgumentsAreNotedAndRunAsRead) {
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> asRead;
    std::string err;
  };
  const Case cases[] = {
      {{"-w", "80", "-dump.bin"},
       {"-w", "80", "f3"},
       "ombrel: the data value '-dump.bin' was read as f3 (the number -d); to load a file from "
       "address 80, give a range: -w 80-ff -dump.bin\n"},
      {{"-r", "80..8f"},
       {"-r", "80"},
       "ombrel: the address '80..8f' was read as 80; '..8f' after it is ignored; a range is "
       "written 80-8f\n"},
      {{"-r", "80:8f"},
       {"-r", "80"},
       "ombrel: the address '80:8f' was read as 80; ':8f' after it is ignored; a range is "
       "written 80-8f\n"},
      {{"-w", "80..8f", "5a"},
       {"-w", "80", "5a"},
       "ombrel: the address '80..8f' was read as 80; '..8f' after it is ignored; a range is "
       "written 80-8f\n"},
      {{"-r", "80-8fzz"},
       {"-r", "80-8f"},
       "ombrel: the range '80-8fzz' was read as 80-8f; 'zz' after it is ignored\n"},
      {{"-r", "80-8f-ff"},
       {"-r", "80-8f"},
       "ombrel: the range '80-8f-ff' was read as 80-8f; '-ff' after it is ignored\n"},
      {{"-w", "80", "0x"},
       {"-w", "80", "0"},
       "ombrel: the data value '0x' was read as 0 (the number 0); 'x' after it is ignored\n"},
      {{"-w", "10-1f", "5azz"},
       {"-w", "10-1f", "5a"},
       "ombrel: the data value '5azz' was read as 5a (the number 5a); 'zz' after it is "
       "ignored\n"},
      {{"-c", "10-1fx"},
       {"-c", "10-1f"},
       "ombrel: the range '10-1fx' was read as 10-1f; 'x' after it is ignored\n"},
      {{"-r", "10zz"},
       {"-r", "10"},
       "ombrel: the address '10zz' was read as 10; 'zz' after it is ignored\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[1]);
    const Observed noted = Run(c.command);
    const Observed plain = Run(c.asRead);
    EXPECT_EQ(noted.result.err, c.err);
    EXPECT_EQ(plain.result.err, "");
    EXPECT_EQ(noted.result.out, plain.result.out);
    EXPECT_EQ(noted.result.status, plain.result.status);
    EXPECT_EQ(noted.log, plain.log);
    EXPECT_EQ(noted.memory, plain.memory);
  }
}

// The console line of version 1.3 stays; the reason follows it, and
// nothing is read or written.
TEST_F(ArgumentNotesRunTest, RefusedRangesSayWhy) {
  const std::string range = "Problems parsing the range.  Both values should be between (0-ff)\n";
  struct Case {
    std::vector<std::string> command;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"-r", "8f-80"}, range, "ombrel: the range '8f-80': its start 8f is after its end 80\n"},
      {{"-r", "5-5"}, range, "ombrel: the range '5-5' names one address: use -r 5\n"},
      {{"-w", "5-5", "1"}, range, "ombrel: the range '5-5' names one address: use -w 5 DATA\n"},
      {{"-c", "5-5"}, range, "ombrel: the range '5-5' names one address: use -w 5 0\n"},
      {{"-r", "80-"}, range, "ombrel: the range '80-' has no end after the '-'\n"},
      {{"-r", "80 - 8f"},
       range,
       "ombrel: the range '80 - 8f' has no '-' right after its start 80; a range is written "
       "80-8f\n"},
      {{"-r", "zz-8f"},
       range,
       "ombrel: the range 'zz-8f' has no hexadecimal number before its '-'\n"},
      {{"-r", "-5"}, range, "ombrel: the range '-5' has nothing after its start -5\n"},
      {{"-r", "0-100"},
       range,
       "ombrel: the range '0-100': its end 100 is past the memory's last address ff\n"},
      {{"-w", "100-1ff", "0"},
       range,
       "ombrel: the range '100-1ff': its start 100 is past the memory's last address ff\n"},
      {{"-r", "1f-10", "-out.bin"},
       "Problems parsing the range.  Both values should be between (O-ff)\n",
       "ombrel: the range '1f-10': its start 1f is after its end 10\n"},
      {{"-w", "10-10", "-image.bin"},
       "Problems parsinq the ranqe.  Both values should be between (0-ff)\n",
       "ombrel: the range '10-10' names one address; a range names at least two\n"},
  };
  WriteWholeFile(folder.File("image.bin"), "abc");
  const std::string memory = ReadWholeFile(folder.File("sram.bin"));
  const std::string identification = Run({"-p"}).log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[1]);
    const Observed refused = Run(c.command);
    EXPECT_EQ(refused.result.out, c.out);
    EXPECT_EQ(refused.result.err, c.err);
    EXPECT_EQ(refused.result.status, 1);
    EXPECT_EQ(refused.log, identification);
    EXPECT_EQ(refused.memory, memory);
  }
  EXPECT_FALSE(FileExists(folder.File("out.bin")));
}

// Forms that come close to another: the hint names it; the run is the one
// version 1.3 made, with its status.
TEST_F(ArgumentNotesRunTest, NearMissesGetTheFormTheyComeCloseTo) {
  struct Case {
    std::vector<std::string> command;
    std::string out;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {{"-w", "80"},
       "Problems parsing the filename argument\n",
       "ombrel: -w 80 has no data value: -w 80 DATA writes one word, -w 80-END DATA fills a "
       "range, -w -FILE loads a file\n",
       1},
      {{"-w", "back.bin"},
       "Problems parsing the filename argument\n",
       "ombrel: 'back.bin' is not a file argument: file names start with -, as in -back.bin\n",
       1},
      {{"-r", "80", "8f"},
       "Writing a file with data from a single address is not supported\nAddress 80 - 80\n",
       "ombrel: to read 80 through 8f, give a range: -r 80-8f\n",
       1},
      {{"-r", "80", "-out.bin"},
       "Writing a file with data from a single address is not supported\nAddress 80 - 80\n",
       "ombrel: to store words in a file, give a range: -r 80-END -out.bin\n",
       1},
      {{"-w", "80", "-nofile.bin"},
       "",
       "ombrel: data value '-nofile.bin' holds no hexadecimal number; nothing written; to load a "
       "file from address 80, give a range: -w 80-ff -nofile.bin\n",
       1},
      {{"-d", "--report=r.json"},
       "",
       "ombrel: --report=r.json goes before the command, as in --report=r.json -d\n"
       "ombrel: -d takes no argument, but was given '--report=r.json'\n",
       2},
      {{"-t", "--fail-map=m.png"},
       "",
       "ombrel: --fail-map=m.png goes before the command, as in --fail-map=m.png -t\n"
       "ombrel: -t takes no argument, but was given '--fail-map=m.png'\n",
       2},
      {{"-w", "0-f", "5", "--verify"},
       "",
       "ombrel: --verify goes before the command, as in --verify -w 0-f 5\n"
       "ombrel: -w takes ADDRESS DATA, RANGE DATA, -FILE, or RANGE -FILE (see ombrel -h)\n",
       2},
      {{"-r", "0-f", "1", "2"},
       "",
       "ombrel: -r takes ADDRESS, RANGE, or RANGE -FILE (see ombrel -h)\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0] + " " + c.command[1]);
    const Observed run = Run(c.command);
    EXPECT_EQ(run.result.out, c.out);
    EXPECT_EQ(run.result.err, c.err);
    EXPECT_EQ(run.result.status, c.status);
  }
  EXPECT_FALSE(FileExists(folder.File("r.json")));
  EXPECT_FALSE(FileExists(folder.File("m.png")));
}

// Readings that today run silently, or with a hint that points elsewhere:
// the note, and a run that is still the one version 1.3 made.
TEST_F(ArgumentNotesRunTest, ReadingsThatCouldBeMeantOtherwiseAreNoted) {
  WriteWholeFile(folder.File("ff"), "x");
  WriteWholeFile(folder.File("long.bin"), std::string(32, '\x5a'));
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> asRead;  // the same run without the note
    std::string err;
  };
  const Case cases[] = {
      {{"-w", "80", "-ff"},
       {"-w", "80", "1"},
       "ombrel: the data value '-ff' was read as 1 (the number -ff), though a file ff is here; "
       "to load a file from address 80, give a range: -w 80-ff -ff\n"},
      {{"-w", "10-1f", "-long.bin"},
       {},
       "ombrel: long.bin holds more than the 16 words of the range 10-1f: only its first 16 "
       "are taken\n"},
      {{"-m", "10-1f", "-long.bin"},
       {},
       "ombrel: long.bin holds more than the 16 words of the range 10-1f: only its first 16 "
       "are taken\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0] + " " + c.command[2]);
    const Observed noted = Run(c.command);
    EXPECT_EQ(noted.result.err, c.err);
    if (c.asRead.empty()) continue;
    const Observed plain = Run(c.asRead);
    EXPECT_EQ(plain.result.err, "");
    EXPECT_EQ(noted.result.out, plain.result.out);
    EXPECT_EQ(noted.result.status, plain.result.status);
    EXPECT_EQ(noted.log, plain.log);
    EXPECT_EQ(noted.memory, plain.memory);
  }
  // A file that is not there leaves the data value alone.
  EXPECT_EQ(Run({"-w", "80", "-fe"}).result.err, "");
  // The longer file writes its first 16 words.
  const Observed written = Run({"-w", "10-1f", "-long.bin"});
  EXPECT_EQ(written.result.status, 0);
  EXPECT_EQ(written.memory.substr(0x10, 16), std::string(16, '\x5a'));
  EXPECT_EQ(written.memory[0x20], '\x20');
}

// The file argument before the range: the order, not the range's start.
TEST_F(ArgumentNotesRunTest, FileBeforeTheRangeGetsTheOrder) {
  const Observed read = Run({"-r", "-dump2.bin", "0-ff"});
  EXPECT_EQ(read.result.out, "Problems parsing the range.  Both values should be between (O-ff)\n");
  EXPECT_EQ(read.result.err, "ombrel: the range goes before the file: -r 0-ff -dump2.bin\n");
  EXPECT_EQ(read.result.status, 1);
  EXPECT_FALSE(FileExists(folder.File("dump2.bin")));
  EXPECT_FALSE(FileExists(folder.File("-ff")));
  WriteWholeFile(folder.File("-ff"), "abc");
  const Observed write = Run({"-w", "-image.bin", "0-ff"});
  EXPECT_EQ(write.result.out,
            "Problems parsinq the ranqe.  Both values should be between (0-ff)\n");
  EXPECT_EQ(write.result.err, "ombrel: the range goes before the file: -w 0-ff -image.bin\n");
  EXPECT_EQ(write.result.status, 1);
}

// Under --strict every doubtful reading is refused, after the
// identification and before any other frame: nothing read, nothing written.
TEST_F(ArgumentNotesRunTest, StrictRefusesEveryDoubtfulReading) {
  WriteWholeFile(folder.File("ff"), "x");
  struct Case {
    std::vector<std::string> command;
    std::string note;
    bool touchesPort = true;  // a leading option after the command is refused before
  };
  const Case cases[] = {
      {{"-w", "80", "-back.bin"},
       "the data value '-back.bin' was read as 54 (the number -bac); to load a file from "
       "address 80, give a range: -w 80-ff -back.bin"},
      {{"-w", "80", "-ff"},
       "the data value '-ff' was read as 1 (the number -ff), though a file ff is here; to load "
       "a file from address 80, give a range: -w 80-ff -ff"},
      {{"-w", "80..8f", "11"},
       "the address '80..8f' was read as 80; '..8f' after it is ignored; a range is written "
       "80-8f"},
      {{"-w", "10-1f", "5azz"},
       "the data value '5azz' was read as 5a (the number 5a); 'zz' after it is ignored"},
      {{"-r", "80-8fzz"}, "the range '80-8fzz' was read as 80-8f; 'zz' after it is ignored"},
      {{"-r", "10zz"}, "the address '10zz' was read as 10; 'zz' after it is ignored"},
      {{"-c", "10-1fx"}, "the range '10-1fx' was read as 10-1f; 'x' after it is ignored"},
      {{"-m", "10-1fx", "-ff"}, "the range '10-1fx' was read as 10-1f; 'x' after it is ignored"},
      {{"-r", "0-f", "--report=r.json"},
       "--report=r.json goes before the command, as in --report=r.json -r 0-f",
       false},
  };
  const std::string memory = ReadWholeFile(folder.File("sram.bin"));
  const std::string identification = Run({"-p"}).log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0] + " " + c.command[1]);
    std::vector<std::string> strict = {"--strict"};
    strict.insert(strict.end(), c.command.begin(), c.command.end());
    const Observed refused = Run(strict);
    EXPECT_EQ(refused.result.status, 2);
    EXPECT_EQ(refused.result.out, "");
    EXPECT_EQ(refused.result.err, "ombrel: --strict: " + c.note + "; the command was not run\n");
    EXPECT_EQ(refused.log, c.touchesPort ? identification : "");
    EXPECT_EQ(refused.memory, memory);
    EXPECT_FALSE(FileExists(folder.File("-report=r.json")));
    // Without --strict it is a note and the run goes on.
    EXPECT_EQ(Run(c.command).result.err.substr(0, 8 + c.note.size()), "ombrel: " + c.note);
  }
  EXPECT_FALSE(FileExists(folder.File("r.json")));
}

// Under --strict a whole reading runs as without it, and a note that only
// adds a fact stays a note.
TEST_F(ArgumentNotesRunTest, StrictRunsWholeReadingsAsBefore) {
  WriteWholeFile(folder.File("long.bin"), std::string(32, '\x5a'));
  const std::vector<std::vector<std::string>> commands = {
      {"-w", "80", "5a"}, {"-w", "10-1f", "-long.bin"}, {"-r", "0-1f"}, {"-c", "10-1f"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0] + " " + command[1]);
    std::vector<std::string> strict = {"--strict"};
    strict.insert(strict.end(), command.begin(), command.end());
    const Observed withStrict = Run(strict);
    const Observed without = Run(command);
    EXPECT_EQ(withStrict.result.status, 0);
    EXPECT_EQ(withStrict.result.out, without.result.out);
    EXPECT_EQ(withStrict.result.err, without.result.err);
    EXPECT_EQ(withStrict.log, without.log);
    EXPECT_EQ(withStrict.memory, without.memory);
  }
}

}  // namespace
}  // namespace ombrel::test
