// The text image formats on their own: the exact files they write, what
// they read back, and every refusal with its file, line and reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/run_failure.h"
#include "image/image_format.h"

namespace ombrel::test {
namespace {

using namespace image;

using Words = std::vector<uint8_t>;

Words Counting(size_t count, int from = 0) {
  Words words;
  for (size_t i = 0; i < count; ++i) words.push_back(static_cast<uint8_t>(from + i));
  return words;
}

// A 32768-word module of 8-bit words, unless a case narrows it.
ImageLimits Memory(uint32_t last = 0x7fff, int dataWidth = 8) {
  return ImageLimits{"image", 0, last, dataWidth, true};
}

ImageLimits Range(uint32_t first, uint32_t last) {
  return ImageLimits{"image", first, last, 8, false};
}

std::string Write(ImageFormat format, uint32_t start, const Words& words, int dataWidth = 8) {
  return CodecOf(format).write(start, words, dataWidth);
}

std::vector<WordRun> Read(ImageFormat format, const std::string& text,
                          const ImageLimits& limits = Memory()) {
  return CodecOf(format).read(text, limits);
}

// The message of the refusal, or "" when the file was taken.
std::string Refusal(ImageFormat format, const std::string& text, const ImageLimits& limits) {
  try {
    Read(format, text, limits);
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.status(), kExitFailure);
    return failure.what();
  }
  return "";
}

TEST(ImageFormatsTest, IntelHexWritesSixteenBytesARecordThenStartAndEnd) {
  EXPECT_EQ(Write(ImageFormat::kIhex, 0x10, Counting(20, 0x41)),
            ":100010004142434445464748494A4B4C4D4E4F5058\n"
            ":040020005152535492\n"
            ":0400000500000010E7\n"
            ":00000001FF\n");
}

// No record crosses into the next 64 KiB; a type 04 record opens it.
TEST(ImageFormatsTest, IntelHexMovesTheUpperAddressAt64KiB) {
  EXPECT_EQ(Write(ImageFormat::kIhex, 0xfffe, {1, 2, 3, 4}),
            ":02FFFE000102FE\n"
            ":020000040001F9\n"
            ":020000000304F7\n"
            ":040000050000FFFEFA\n"
            ":00000001FF\n");
}

TEST(ImageFormatsTest, SRecordsWriteHeaderDataCountAndTermination) {
  EXPECT_EQ(Write(ImageFormat::kSrec, 0x10, Counting(20, 0x41)),
            "S00900006F6D6272656C75\n"
            "S11300104142434445464748494A4B4C4D4E4F5054\n"
            "S1070020515253548E\n"
            "S5030002FA\n"
            "S9030010EC\n");
}

// The highest address of the range chooses the record types.
TEST(ImageFormatsTest, SRecordTypesFollowTheHighestAddress) {
  const std::string header = "S00900006F6D6272656C75\n";
  EXPECT_EQ(Write(ImageFormat::kSrec, 0xfffe, {1, 2, 3}),
            header + "S20700FFFE010203F5\nS5030001FB\nS80400FFFEFE\n");
  EXPECT_EQ(Write(ImageFormat::kSrec, 0xfffffe, {1, 2, 3}),
            header + "S30800FFFFFE010203F5\nS5030001FB\nS70500FFFFFEFE\n");
}

TEST(ImageFormatsTest, SRecordCountPast65535RecordsIsAnS6) {
  const std::string text = Write(ImageFormat::kSrec, 0, Words(0x10000 * 16, 0));
  EXPECT_TRUE(text.ends_with("\nS604010000FA\nS804000000FB\n")) << text.substr(text.size() - 40);
  EXPECT_EQ(Read(ImageFormat::kSrec, text, Memory(0xfffff)).front().words.size(), 0x100000u);
}

TEST(ImageFormatsTest, ReadmemHexWritesAsManyDigitsAsTheWidthNeeds) {
  EXPECT_EQ(Write(ImageFormat::kMem, 0x7ffe, {0xa5, 0x0f}), "@7ffe\na5\n0f\n");
  EXPECT_EQ(Write(ImageFormat::kMem, 0, {0x9, 0x0}, 4), "@0\n9\n0\n");
  EXPECT_EQ(Write(ImageFormat::kMem, 3, {1, 0, 1}, 1), "@3\n1\n0\n1\n");
}

// What each format writes, it reads back as one run, at every kind of start.
TEST(ImageFormatsTest, EachFormatReadsBackWhatItWrote) {
  struct Case {
    const char* name;
    uint32_t start;
    size_t count;
  };
  const Case cases[] = {
      {"one word at 0", 0, 1},
      {"a record and a bit", 0x7ff0, 17},
      {"across 64 KiB", 0xfff0, 0x40},
      {"past 16 MiB", 0xfffff0, 0x21},
  };
  for (const ImageFormat format : {ImageFormat::kIhex, ImageFormat::kSrec, ImageFormat::kMem}) {
    for (const Case& test : cases) {
      SCOPED_TRACE(std::to_string(static_cast<int>(format)) + " " + test.name);
      const Words words = Counting(test.count, 7);
      const std::vector<WordRun> runs =
          Read(format, Write(format, test.start, words), Memory(0x1ffffff));
      EXPECT_EQ(runs, (std::vector<WordRun>{{test.start, words}}));
    }
  }
}

// Records in any order, with gaps: sorted runs, one per stretch of
// consecutive addresses, however the records split it.
TEST(ImageFormatsTest, SparseRecordsBecomeSortedRuns) {
  const std::vector<WordRun> expected{{0x10, {1, 2, 3, 4}}, {0x20, {9}}};
  EXPECT_EQ(Read(ImageFormat::kIhex,
                 ":0100200009D6\n:020012000304E5\n\n:020010000102EB\r\n:00000001FF\n"),
            expected);
  EXPECT_EQ(Read(ImageFormat::kSrec,
                 "S00900006F6D6272656C75\nS104002009D2\nS10500120304E1\nS10500100102E7\n"),
            expected);
  EXPECT_EQ(Read(ImageFormat::kMem, "@20 09\n@10\n01 02 // two\n03 /* and\nfour */ 4\n"), expected);
}

// Type 02 addresses wrap inside their 64 KiB segment; start records load
// nothing.
TEST(ImageFormatsTest, IntelHexSegmentAddressesWrapInTheirSegment) {
  EXPECT_EQ(Read(ImageFormat::kIhex,
                 ":020000021000EC\n:03FFFE00070809E8\n:0400000300000000F9\n:00000001FF\n",
                 Memory(0x1ffff)),
            (std::vector<WordRun>{{0x10000, {9}}, {0x1fffe, {7, 8}}}));
}

// A DOS end-of-file byte after the end record, on its own line or on the
// record's, ends the text: whatever follows it is not read.
TEST(ImageFormatsTest, IntelHexReadsADosEndOfFileByteAfterTheEndRecord) {
  const std::string record = ":0100000041BE\n";
  for (const std::string& ending :
       {std::string(":00000001FF\n\x1a"), std::string(":00000001FF\r\n\x1a\r\n"),
        std::string(":00000001FF\x1a"), std::string(":00000001FF\n\x1a\0\0:0100000041BE\n", 29)}) {
    SCOPED_TRACE(ending);
    EXPECT_EQ(Read(ImageFormat::kIhex, record + ending), (std::vector<WordRun>{{0, {0x41}}}));
  }
}

// $readmemh loads from its start address: the range's first word, until an
// "@" moves on. Digits may be split with '_'.
TEST(ImageFormatsTest, ReadmemHexStartsAtTheFirstWordOfTheRange) {
  EXPECT_EQ(Read(ImageFormat::kMem, "a_5 1\n\t0f", Range(0x40, 0x4f)),
            (std::vector<WordRun>{{0x40, {0xa5, 0x01, 0x0f}}}));
  EXPECT_EQ(Read(ImageFormat::kMem, "// nothing\n/**/"), std::vector<WordRun>{});
}

struct BadFile {
  const char* name;
  ImageFormat format;
  const char* text;
  ImageLimits limits;
  const char* message;
};

const ImageLimits kSmall = Memory(0xff);
const ImageLimits kNarrow = Memory(0xff, 4);
const ImageLimits kRange = Range(0x10, 0x1f);

// clang-format off
const BadFile kBadFiles[] = {
  {"ihex checksum", ImageFormat::kIhex, "\n:0100000041BF\n:00000001FF\n", kSmall,
   "image line 2: checksum is bf where the record needs be"},
  {"ihex length", ImageFormat::kIhex, ":0200000041BD\n:00000001FF\n", kSmall,
   "image line 1: the record holds 1 data bytes where its length byte says 2"},
  {"ihex too short", ImageFormat::kIhex, ":0000\n", kSmall,
   "image line 1: the record is too short: 2 bytes where every record has at least 5"},
  {"ihex type", ImageFormat::kIhex, ":00000006FA\n", kSmall,
   "image line 1: record type 06 is not an Intel HEX type (00 to 05)"},
  {"ihex type 04 length", ImageFormat::kIhex, ":03000004000100F8\n", kSmall,
   "image line 1: a type 04 record holds 2 data bytes, this one 3"},
  {"ihex no colon", ImageFormat::kIhex, "0100000041BE\n", kSmall,
   "image line 1: not an Intel HEX record: it does not start with ':'"},
  {"ihex digit", ImageFormat::kIhex, ":01000000G1BE\n", kSmall,
   "image line 1: 'G' is not a hexadecimal digit"},
  {"ihex control byte", ImageFormat::kIhex, ":01000000\x01" "1BE\n", kSmall,
   "image line 1: the byte 01 is not a hexadecimal digit"},
  {"ihex odd digits", ImageFormat::kIhex, ":0100000041B\n", kSmall,
   "image line 1: the record has an odd number of hexadecimal digits"},
  {"ihex after the end", ImageFormat::kIhex, ":00000001FF\n:0100000041BE\n", kSmall,
   "image line 2: a record after the end-of-file record of line 1"},
  {"ihex cut short", ImageFormat::kIhex, ":0100000041BE\n", kSmall,
   "image: no end-of-file record (type 01): the file is cut short"},
  {"ihex DOS end before the end record", ImageFormat::kIhex, ":0100000041BE\n\x1a:00000001FF\n",
   kSmall, "image: no end-of-file record (type 01): the file is cut short"},
  {"ihex past the memory", ImageFormat::kIhex, ":0101000001FD\n:00000001FF\n", kSmall,
   "image line 1: address 100 is outside the memory (0-ff)"},
  {"ihex outside the range", ImageFormat::kIhex, ":0100000041BE\n:00000001FF\n", kRange,
   "image line 1: address 0 is outside the range 10-1f"},
  {"ihex wider than the word", ImageFormat::kIhex, ":0100000041BE\n:00000001FF\n", kNarrow,
   "image line 1: value 41 at address 0 is wider than the 4-bit words of the module"},
  {"ihex overlap", ImageFormat::kIhex, ":0200000041427B\n:0100010001FD\n:00000001FF\n", kSmall,
   "image line 2: address 1 is given a second time"},
  {"srec checksum", ImageFormat::kSrec, "S104000041BB\nS9030000FC\n", kSmall,
   "image line 1: checksum is bb where the record needs ba"},
  {"srec count byte", ImageFormat::kSrec, "S105000041BA\n", kSmall,
   "image line 1: the record holds 4 bytes after its count byte where the count byte says 5"},
  {"srec S4", ImageFormat::kSrec, "S4030000FC\n", kSmall,
   "image line 1: record type S4 is not one of S0 to S3, S5 to S9"},
  {"srec no type", ImageFormat::kSrec, "S\n", kSmall,
   "image line 1: the record has no type (S0 to S3, S5 to S9)"},
  {"srec no S", ImageFormat::kSrec, ":0100000041BE\n", kSmall,
   "image line 1: not an S-record: it does not start with 'S'"},
  {"srec short for its type", ImageFormat::kSrec, "S10200FD\n", kSmall,
   "image line 1: an S1 record holds at least 3 bytes after its count byte, this one 2"},
  {"srec count record", ImageFormat::kSrec, "S104000041BA\nS5030002FA\nS9030000FC\n", kSmall,
   "image line 2: the count record says 2 data records where 1 come before it"},
  {"srec after the end", ImageFormat::kSrec, "S9030000FC\nS104000041BA\n", kSmall,
   "image line 2: a record after the termination record of line 1"},
  {"srec past the memory", ImageFormat::kSrec, "S104010001F9\nS9030000FC\n", kSmall,
   "image line 1: address 100 is outside the memory (0-ff)"},
  {"srec overlap", ImageFormat::kSrec, "S104000041BA\nS104000041BA\nS9030000FC\n", kSmall,
   "image line 2: address 0 is given a second time"},
  {"mem not a word", ImageFormat::kMem, "01\ng1\n", kSmall,
   "image line 2: 'g1' is not a hexadecimal word"},
  {"mem unknown digit", ImageFormat::kMem, "1x\n", kSmall,
   "image line 1: '1x' has an unknown digit (x or z): the module stores only 0 and 1"},
  {"mem open comment", ImageFormat::kMem, "01\n/* never\nclosed\n", kSmall,
   "image line 2: the comment that starts here with /* is never closed"},
  {"mem lone slash", ImageFormat::kMem, "01 / 02\n", kSmall,
   "image line 1: a '/' that starts no comment (// or /*)"},
  {"mem empty address", ImageFormat::kMem, "@\n", kSmall,
   "image line 1: '@' is not an address: '@' and hexadecimal digits"},
  {"mem past the memory", ImageFormat::kMem, "/* one\n*/ @ff 1 2\n", kSmall,
   "image line 2: address 100 is outside the memory (0-ff)"},
  {"mem wider than the word", ImageFormat::kMem, "f 1f\n", kNarrow,
   "image line 1: value 1f at address 1 is wider than the 4-bit words of the module"},
  {"mem overlap", ImageFormat::kMem, "@5 1\n@5 2\n", kSmall,
   "image line 2: address 5 is given a second time"},
  {"mem number too long", ImageFormat::kMem, "@123456789abcdef0123 0\n", kSmall,
   "image line 1: address 123456789abcdef0123 is outside the memory (0-ff)"},
  // Refused at the "@" line, with its address as written.
  {"mem address outside on its own line", ImageFormat::kMem, "0\n@1000000000010\n12\n", kSmall,
   "image line 2: address 1000000000010 is outside the memory (0-ff)"},
  {"mem address far too long", ImageFormat::kMem, "@1_0000_0000_0000_0000_0000_0000 1", kSmall,
   "image line 1: address 10000000000000000000... is outside the memory (0-ff)"},
};
// clang-format on

TEST(ImageFormatsTest, BadFilesAreRefusedWithTheirLineAndReason) {
  for (const BadFile& test : kBadFiles) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(Refusal(test.format, test.text, test.limits), test.message);
  }
}

// A source that hands out its text a few bytes at a time, as a pipe may.
class TextInPieces : public TextSource {
 public:
  TextInPieces(std::string text, size_t piece) : text_(std::move(text)), piece_(piece) {}
  size_t Read(char* into, size_t most) override {
    const size_t count = std::min({most, piece_, text_.size() - done_});
    text_.copy(into, count, done_);
    done_ += count;
    return count;
  }

 private:
  std::string text_;
  size_t piece_;
  size_t done_ = 0;
};

// Lines, comments and records cut anywhere by the reads: every file and
// every refusal is the same as when the text is read at once.
TEST(ImageFormatsTest, ATextThatArrivesInPiecesReadsAsAWhole) {
  const std::string files[] = {Write(ImageFormat::kIhex, 0x7ff0, Counting(16)),
                               Write(ImageFormat::kSrec, 0x10, Counting(40)),
                               "@3 01 /* two\nlines */ 02 // a note\r\n\n0_3\n"};
  const ImageFormat formats[] = {ImageFormat::kIhex, ImageFormat::kSrec, ImageFormat::kMem};
  for (size_t i = 0; i < 3; ++i) {
    for (const size_t piece : {size_t{1}, size_t{3}, size_t{7}}) {
      TextInPieces source(files[i], piece);
      EXPECT_EQ(CodecOf(formats[i]).readFrom(source, Memory()), Read(formats[i], files[i]));
    }
  }
  for (const BadFile& test : kBadFiles) {
    SCOPED_TRACE(test.name);
    TextInPieces source(test.text, 2);
    try {
      CodecOf(test.format).readFrom(source, test.limits);
      ADD_FAILURE() << "taken";
    } catch (const RunFailure& failure) {
      EXPECT_STREQ(failure.what(), test.message);
    }
  }
}

// UTF-16 of an ASCII text, low byte first or high byte first.
std::string Utf16(std::string_view text, bool lowFirst) {
  std::string wide;
  for (const char c : text) wide += lowFirst ? std::string{c, '\0'} : std::string{'\0', c};
  return wide;
}

// As Windows editors save them: Notepad's "UTF-8 with BOM" reads as the
// file without its mark, in every text format and however the text
// arrives; UTF-16, either order, with its mark or without, is refused
// as such before any line is read.
TEST(ImageFormatsTest, AUtf8MarkIsSkippedAndUtf16IsRefused) {
  const std::pair<ImageFormat, std::string> files[] = {
      {ImageFormat::kIhex, Write(ImageFormat::kIhex, 0x10, Counting(3))},
      {ImageFormat::kSrec, Write(ImageFormat::kSrec, 0x10, Counting(3))},
      {ImageFormat::kMem, "@10\r\n00 01 02\r\n"},
  };
  const char* const utf16 =
      "image: the file is UTF-16 text, which ombrel does not read; save it as UTF-8 or ASCII "
      "(Notepad: Save As, Encoding UTF-8; PowerShell: Set-Content -Encoding ASCII)";
  for (const auto& [format, text] : files) {
    SCOPED_TRACE(text);
    const std::vector<WordRun> plain = Read(format, text);
    ASSERT_EQ(plain, (std::vector<WordRun>{{0x10, Counting(3)}}));
    for (const size_t piece : {size_t{1}, size_t{2}, size_t{1} << 20}) {
      TextInPieces source("\xEF\xBB\xBF" + text, piece);
      EXPECT_EQ(CodecOf(format).readFrom(source, Memory()), plain);
    }
    EXPECT_EQ(Refusal(format, "\xFF\xFE" + Utf16(text, true), Memory()), utf16);
    EXPECT_EQ(Refusal(format, "\xFE\xFF" + Utf16(text, false), Memory()), utf16);
    EXPECT_EQ(Refusal(format, Utf16(text, true), Memory()), utf16);
    EXPECT_EQ(Refusal(format, Utf16(text, false), Memory()), utf16);
  }
  // A mark alone is an empty file; one in a later line is no mark.
  EXPECT_EQ(Read(ImageFormat::kMem, "\xEF\xBB\xBF"), std::vector<WordRun>{});
  EXPECT_EQ(Refusal(ImageFormat::kMem,
                    "00\n\xEF\xBB\xBF"
                    "01\n",
                    Memory()),
            "image line 2: '???01' is not a hexadecimal word");
}

// An endless line (a device of zeros, a huge sparse file) is refused once
// it passes 16 MiB, having read little more than that.
class EndlessText : public TextSource {
 public:
  explicit EndlessText(char fill) : fill_(fill) {}
  size_t Read(char* into, size_t most) override {
    std::fill_n(into, most, fill_);
    given += most;
    return most;
  }
  uint64_t given = 0;

 private:
  char fill_;
};

TEST(ImageFormatsTest, ALineLongerThan16MiBIsRefusedAsSoonAsItIs) {
  for (const ImageFormat format : {ImageFormat::kIhex, ImageFormat::kSrec, ImageFormat::kMem}) {
    for (const char fill : {'\0', ':', '0'}) {
      EndlessText source(fill);
      try {
        CodecOf(format).readFrom(source, Memory());
        ADD_FAILURE() << "taken";
      } catch (const RunFailure& failure) {
        EXPECT_STREQ(failure.what(),
                     "image line 1: the line is longer than 16 MiB, which no image needs");
      }
      EXPECT_LE(source.given, TextLines::kLongestLine + (uint64_t{1} << 17));
    }
  }
}

// Past 2^31 lines the numbers go on counting.
TEST(ImageFormatsTest, LineNumbersAreCountedIn64Bits) {
  static_assert(std::is_same_v<decltype(TextLines(std::declval<TextSource&>(), Memory()).number()),
                               uint64_t>);
  try {
    RefuseLine(Memory(), (uint64_t{1} << 31) + 1, "why");
  } catch (const RunFailure& failure) {
    EXPECT_STREQ(failure.what(), "image line 2147483649: why");
  }
}

TEST(ImageFormatsTest, FormatNames) {
  EXPECT_EQ(ImageFormatNamed("bin"), ImageFormat::kBin);
  EXPECT_EQ(ImageFormatNamed("ihex"), ImageFormat::kIhex);
  EXPECT_EQ(ImageFormatNamed("srec"), ImageFormat::kSrec);
  EXPECT_EQ(ImageFormatNamed("mem"), ImageFormat::kMem);
  for (const char* name : {"", "hex", "IHEX", "bin ", "s19"}) {
    EXPECT_EQ(ImageFormatNamed(name), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace ombrel::test
