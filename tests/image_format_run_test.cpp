// Whole runs of --format: each text format out of the module and back into
// it, a bad file that leaves the module untouched, and the option's refusals.
#include <gtest/gtest.h>

#include "report_check.h"
#include "sim_runner.h"
#include "simulated_board.h"

namespace ombrel::test {
namespace {

constexpr int kIdentification = 19;  // data-register writes of identification
constexpr int kWriteWordAt = 17 * 2 + 1;
constexpr int kNextWord = 8 * 2 + 1;

// A 256-word module of 8-bit words whose word k holds k, with a port log.
class ImageFormatRunTest : public SimulatedBoardTest {
 protected:
  void SetUp() override { SetImage(Counting(256)); }
  int DataWrites() const { return ReadLog(LogPath()).dataWrites; }
};

// One ReadWordAt and next-word reads, as for a raw image; only the file's
// form differs.
TEST_F(ImageFormatRunTest, ReadRangeIntoEachFormat) {
  struct Case {
    const char* format;
    const char* file;
  };
  const Case cases[] = {
      {"--format=ihex", ":0400100010111213A6\n:0400000500000010E7\n:00000001FF\n"},
      {"--format=srec", "S00900006F6D6272656C75\nS107001010111213A2\nS5030001FB\nS9030010EC\n"},
      {"--format=mem", "@10\n10\n11\n12\n13\n"},
      {"--format=bin", "\x10\x11\x12\x13"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.format);
    const RunResult result = Run({test.format, "-r", "10-13", "-out"});
    EXPECT_EQ(result.out, "Reading from addresses 10 through 13\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ReadWholeFile(folder.File("out")), test.file);
    EXPECT_EQ(DataWrites(), kIdentification + (16 * 2 + 1) + 3 * kNextWord);
  }
}

// Two stretches of words, 10-13 and 20: only they change, each written as
// one run of frames.
TEST_F(ImageFormatRunTest, SparseFileWritesOnlyItsWordsRunByRun) {
  struct Case {
    const char* format;
    const char* file;
  };
  const Case cases[] = {
      {"--format=ihex", ":020012000304E5\n:0100200009D6\n:020010000102EB\n:00000001FF\n"},
      {"--format=srec", "S10500100102E7\nS10500120304E1\nS104002009D2\nS5030003F9\n"},
      {"--format=mem", "// hand-made\n@10 01 02\n03 /* the fourth: */ 04\n\n@20\n09\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.format);
    WriteWholeFile(Sram(), Counting(256));
    WriteWholeFile(folder.File("image"), test.file);
    const RunResult result = Run({test.format, "-w", "-image"});
    EXPECT_EQ(result.out, "Writing to the memory from file image at the addresses it holds\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    std::string expected = Counting(256);
    expected.replace(0x10, 4, "\x01\x02\x03\x04");
    expected[0x20] = 9;
    EXPECT_EQ(Image(), expected);
    EXPECT_EQ(DataWrites(), kIdentification + kWriteWordAt + 3 * kNextWord + kWriteWordAt);
  }
}

// A range takes the file's words at their own addresses; $readmemh starts
// at the range's first word.
TEST_F(ImageFormatRunTest, RangeFromFileKeepsTheFileAddresses) {
  WriteWholeFile(folder.File("image.hex"), ":0100180042A5\n:00000001FF\n");
  RunResult result = Run({"--format=ihex", "-w", "10-1f", "-image.hex"});
  EXPECT_EQ(result.out, "Writing to addresses 10 through 1f from file image.hex\n");
  EXPECT_EQ(result.status, 0);
  WriteWholeFile(folder.File("image.mem"), "aa bb");
  result = Run({"--format=mem", "-w", "30-3f", "-image.mem"});
  EXPECT_EQ(result.status, 0) << result.err;
  std::string expected = Counting(256);
  expected[0x18] = 0x42;
  expected.replace(0x30, 2, "\xaa\xbb");
  EXPECT_EQ(Image(), expected);
}

TEST_F(ImageFormatRunTest, WhatOneFormatWritesTheSameFormatLoads) {
  for (const char* format : {"--format=ihex", "--format=srec", "--format=mem"}) {
    SCOPED_TRACE(format);
    WriteWholeFile(Sram(), Counting(256));
    ASSERT_EQ(Run({format, "-r", "0-ff", "-all"}).status, 0);
    WriteWholeFile(Sram(), std::string(256, '\0'));
    const RunResult result = Run({format, "-w", "-all"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Image(), Counting(256));
    EXPECT_EQ(DataWrites(), kIdentification + kWriteWordAt + 255 * kNextWord);
  }
}

// The whole file is checked before the first frame: a fault on its last
// line still writes nothing, and nothing is announced.
TEST_F(ImageFormatRunTest, BadFileLeavesTheModuleUntouched) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"checksum",
       {"--format=ihex", "-w", "-bad"},
       ":0100000041BE\n:0100010041BE\n:00000001FF\n",
       "ombrel: bad line 2: checksum is be where the record needs bd\n"},
      {"length",
       {"--format=srec", "-w", "-bad"},
       "S104000041BA\nS105000141B9\n",
       "ombrel: bad line 2: the record holds 4 bytes after its count byte where the count "
       "byte says 5\n"},
      {"type",
       {"--format=ihex", "-w", "-bad"},
       ":0100000041BE\n:00000006FA\n:00000001FF\n",
       "ombrel: bad line 2: record type 06 is not an Intel HEX type (00 to 05)\n"},
      {"outside the memory",
       {"--format=mem", "-w", "-bad"},
       "1 2 3\n@100 4\n",
       "ombrel: bad line 2: address 100 is outside the memory (0-ff)\n"},
      {"outside the range",
       {"--format=srec", "-w", "10-1f", "-bad"},
       "S104001001EA\nS104002001DA\n",
       "ombrel: bad line 2: address 20 is outside the range 10-1f\n"},
      {"cut short",
       {"--format=ihex", "-w", "-bad"},
       ":0100000041BE\n",
       "ombrel: bad: no end-of-file record (type 01): the file is cut short\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    WriteWholeFile(folder.File("bad"), test.file);
    const RunResult result = Run(test.arguments);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, test.message);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Image(), Counting(256));
    EXPECT_EQ(DataWrites(), kIdentification);
  }
}

// A file as Notepad saves it, "UTF-8 with BOM", loads; one that
// PowerShell 5.1's > wrote, UTF-16, is refused before the first frame.
TEST_F(ImageFormatRunTest, AUtf8MarkLoadsAndUtf16IsRefusedUntouched) {
  WriteWholeFile(Sram(), std::string(256, '\0'));
  WriteWholeFile(folder.File("marked"), "\xEF\xBB\xBF@10\r\naa bb\r\n");
  const RunResult marked = Run({"--format=mem", "-w", "-marked"});
  EXPECT_EQ(marked.err, "");
  EXPECT_EQ(marked.status, 0);
  EXPECT_EQ(Image().substr(0x10, 2), "\xaa\xbb");
  WriteWholeFile(folder.File("wide"), std::string("\xFF\xFE:\0"
                                                  "0\0",
                                                  6));
  const RunResult wide = Run({"--format=ihex", "-w", "-wide"});
  EXPECT_EQ(wide.out, "");
  EXPECT_EQ(wide.err,
            "ombrel: wide: the file is UTF-16 text, which ombrel does not read; save it as UTF-8 "
            "or ASCII (Notepad: Save As, Encoding UTF-8; PowerShell: Set-Content -Encoding "
            "ASCII)\n");
  EXPECT_EQ(wide.status, 1);
  EXPECT_EQ(DataWrites(), kIdentification);
}

// Nothing is touched: the port is never opened, so no log is written, nor
// the report that another leading option asks for.
TEST_F(ImageFormatRunTest, FormatWithACommandThatNamesNoFileIsRefused) {
  const std::vector<std::vector<std::string>> commands{
      {"-r", "10"},
      {"-r", "10-1f"},
      {"-r", "10-1f", "x.hex"},
      {"-w", "10", "5"},
      {"-w", "0-5", "ab"},
      {"-w", "x.hex"},
      {"-c"},
      {"-t"},
      {"-o"},
      {"-v"},
  };
  for (const std::vector<std::string>& command : commands) {
    std::string line;
    for (const std::string& argument : command) line += (line.empty() ? "" : " ") + argument;
    SCOPED_TRACE(line);
    std::vector<std::string> arguments{"--format=ihex", "--report=report.json"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    const RunResult result = Run(arguments);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "ombrel: --format is for the image files of -r RANGE -FILE, -w -FILE, -w RANGE "
              "-FILE, -m -FILE and -m RANGE -FILE; " +
                  line + " names none\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_FALSE(FileExists(folder.File("port.log")));
    // The report says why, as standard error does.
    ExpectRefusalReport(folder.File("report.json"), command[0].c_str(), result.err, 2);
    std::remove(folder.File("report.json").c_str());
    EXPECT_EQ(Image(), Counting(256));
  }
}

TEST_F(ImageFormatRunTest, MalformedFormatOptionsAreRefused) {
  const std::string formats =
      "FORMAT is bin (raw bytes, the default), ihex (Intel HEX), srec (Motorola S-records) or "
      "mem (Verilog $readmemh)\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"--format=hex", "-r", "0-f", "-x"},
       "ombrel: --format=hex: not an image format; " + formats},
      {{"--format=", "-r", "0-f", "-x"}, "ombrel: --format=: not an image format; " + formats},
      {{"--format", "-r", "0-f", "-x"},
       "ombrel: --format needs a value, as in --format=ihex; " + formats},
      {{"--format=mem", "--port=0x378", "--format=srec", "-r", "0-f", "-x"},
       "ombrel: --format is given twice (--format=mem, then --format=srec); give it once\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.arguments[0]);
    const RunResult result = Run(test.arguments);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, test.message);
    EXPECT_EQ(result.status, 2);
    EXPECT_FALSE(FileExists(folder.File("x")));
    EXPECT_FALSE(FileExists(folder.File("port.log")));
  }
}

// --port and --format lead in either order.
TEST_F(ImageFormatRunTest, FormatAndPortInEitherOrder) {
  for (const std::vector<std::string>& leading :
       {std::vector<std::string>{"--port=0x278", "--format=mem"},
        std::vector<std::string>{"--format=mem", "--port=0x278"}}) {
    SCOPED_TRACE(leading[0]);
    std::vector<std::string> arguments = leading;
    arguments.insert(arguments.end(), {"-r", "fe-ff", "-top.mem"});
    const RunResult result = Run(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadWholeFile(folder.File("top.mem")), "@fe\nfe\nff\n");
    EXPECT_EQ(ReadLog(folder.File("port.log")).lines.at(0).substr(0, 6), "R 278 ");
  }
}

// A refused range leaves an old file as it was, whatever the format.
TEST_F(ImageFormatRunTest, RefusedRangeKeepsTheOldFile) {
  WriteWholeFile(folder.File("old.hex"), "precious");
  const RunResult result = Run({"--format=ihex", "-r", "1f-10", "-old.hex"});
  EXPECT_EQ(result.out, "Problems parsing the range.  Both values should be between (O-ff)\n");
  EXPECT_EQ(ReadWholeFile(folder.File("old.hex")), "precious");
}

}  // namespace
}  // namespace ombrel::test
