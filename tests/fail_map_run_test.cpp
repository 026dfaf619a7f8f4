// Whole runs with --fail-map=FILE.png: the picture decoded, cell by cell.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/fail_map.h"
#include "diag/pattern_generator.h"
#include "fail_map_check.h"
#include "png_decode.h"
#include "report_check.h"
#include "sim_runner.h"

namespace ombrel::test {
namespace {

using Json = nlohmann::ordered_json;
using Cell = std::pair<long, int>;  // address, bit

struct MapRun {
  RunResult result;
  Json report;
  DecodedPng png;
};

MapRun RunWithMap(const ScratchFolder& folder, std::vector<std::string> arguments) {
  const std::string command = arguments.back();
  arguments.pop_back();
  arguments.insert(arguments.end(), {"--report=" + folder.File("run.json"),
                                     "--fail-map=" + folder.File("cells.png"), command});
  MapRun run;
  run.result = RunSim(folder.path(), arguments);
  run.report = ReadReport(folder.File("run.json"));
  if (FileExists(folder.File("cells.png"))) {
    run.png = DecodePng(ReadWholeFile(folder.File("cells.png")));
  }
  return run;
}

// Every cell of the module has its `failed` colour, drawn as a mark, or
// its `filled` one, or passed; the report gives the picture's size.
void ExpectCells(const MapRun& run, long words, int width, const std::map<Cell, uint32_t>& failed,
                 const std::function<uint32_t(long, int)>& filled = {}) {
  const cli::MapLayout layout = cli::LayoutFailMap(words, width, {});
  EXPECT_EQ(run.report["fail-map"]["width"], run.png.width);
  EXPECT_EQ(run.report["fail-map"]["height"], run.png.height);
  cli::MapLayout sized = layout;
  sized.width = run.png.width;
  sized.height = run.png.height;
  ExpectPanels(run.png, sized, [&](int64_t address, int bit) {
    const auto found = failed.find({static_cast<long>(address), bit});
    if (found != failed.end()) return ExpectedCell{found->second, true};
    const uint32_t fill = filled ? filled(static_cast<long>(address), bit) : 0;
    return ExpectedCell{fill ? fill : Packed(cli::map_colour::kPassed)};
  });
}

TEST(FailMapRunTest, MemoryTestMapShowsExactlyTheCellsThatFailed) {
  const std::vector<std::string> faults[] = {
      {"--sim-fault=bit=3:1"},
      {"--sim-fault=word=7:0", "--sim-fault=word=80:ff"},
      {},
  };
  for (const std::vector<std::string>& fault : faults) {
    for (const char* command : {"-t", "-s"}) {
      SCOPED_TRACE((fault.empty() ? "healthy" : fault[0]) + " " + command);
      ScratchFolder folder;
      std::vector<std::string> arguments = {"--sim-pnp=44", "--sim-sram=none"};
      arguments.insert(arguments.end(), fault.begin(), fault.end());
      arguments.push_back(command);
      const MapRun run = RunWithMap(folder, arguments);
      std::map<Cell, uint32_t> failed;
      for (const Json& error : run.report["results"]["memory-test"]["errors"]) {
        for (int bit = 0; bit < 8; ++bit) {
          if ((error["failing-bits"].get<int>() >> bit) & 1) {
            failed[{error["address"].get<long>(), bit}] = Packed(cli::map_colour::kFailed);
          }
        }
      }
      EXPECT_EQ(failed.empty(), fault.empty());
      ExpectCells(run, 256, 8, failed);
      EXPECT_EQ(run.report["fail-map"]["file"], folder.File("cells.png"));
      EXPECT_EQ(run.report["fail-map"]["written"], true);
      EXPECT_EQ(run.report["fail-map"]["block-words"], 1);
    }
  }
}

uint32_t KindColour(const Json& fault) {
  const std::string kind = fault["kind"];
  if (kind == "stuck") {
    return Packed(fault["level"] == 0 ? cli::map_colour::kStuckAt0 : cli::map_colour::kStuckAt1);
  }
  if (kind == "cannot-rise") return Packed(cli::map_colour::kCannotRise);
  if (kind == "cannot-fall") return Packed(cli::map_colour::kCannotFall);
  return Packed(cli::map_colour::kCouplingVictim);
}

// The colour of each faulty cell follows what the console (and the report)
// says of it; the test names the kinds it expects so that a map of one
// colour cannot pass.
TEST(FailMapRunTest, DiagnosisMapColoursEachFaultyCellByItsKind) {
  ScratchFolder folder;
  WriteWholeFile(folder.File("ones.bin"), std::string(256, '\xff'));
  const MapRun run = RunWithMap(
      folder, {"--sim-pnp=44", "--sim-sram=" + folder.File("ones.bin"), "--sim-fault=cell=10:2:1",
               "--sim-fault=cell=11:0:0", "--sim-fault=transition=20:5:up",
               "--sim-fault=transition=21:3:down", "--sim-fault=coupling=30:1:48:6", "-d"});
  std::map<Cell, uint32_t> faulty;
  std::multiset<std::string> kinds;
  for (const Json& word : run.report["results"]["diagnosis"][3]["words"]) {
    for (const Json& fault : word["faults"]) {
      faulty[{word["address"].get<long>(), fault["bit"].get<int>()}] = KindColour(fault);
      kinds.insert(fault["kind"].get<std::string>() +
                   (fault.contains("level") ? std::to_string(fault["level"].get<int>()) : ""));
    }
  }
  EXPECT_EQ(kinds, std::multiset<std::string>(
                       {"stuck1", "stuck0", "cannot-rise", "stuck1", "failed-in-step"}))
      << run.result.out;
  ExpectCells(run, 256, 8, faulty);
}

// A cell that cannot fall, in a memory of zeros, passes its first read of
// 0 and fails every later one; where the address-line check probed its
// word it fails them all. Either way it is the teal of "cannot fall".
TEST(FailMapRunTest, CellThatCannotFallIsTealAtProbedAndOtherWords) {
  for (const char* address : {"41", "40"}) {
    SCOPED_TRACE(address);
    ScratchFolder folder;
    const MapRun run =
        RunWithMap(folder, {"--sim-pnp=64", "--sim-sram=none",
                            std::string("--sim-fault=transition=") + address + ":2:down", "-d"});
    EXPECT_NE(run.result.out.find("bit 2 cannot fall"), std::string::npos) << run.result.out;
    ExpectCells(run, 4096, 8,
                {{{std::stol(address, nullptr, 16), 2}, Packed(cli::map_colour::kCannotFall)}});
  }
}

// A data line's fault fills its panel; an address-line fault leaves the
// words it aliases grey in every panel.
TEST(FailMapRunTest, DiagnosisMapDrawsLineFaultsAsPanelsAndPatterns) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    long words;
    std::function<uint32_t(long, int)> colour;  // 0 for passed
  };
  const Case cases[] = {
      {"data line 3 stuck at 0",
       {"--sim-pnp=44", "--sim-fault=bit=3:0"},
       256,
       [](long, int bit) { return bit == 3 ? Packed(cli::map_colour::kStuckAt0) : 0; }},
      {"data line 7 stuck at 1, 64 words a row",
       {"--sim-pnp=5c", "--sim-fault=bit=7:1"},
       2048,
       [](long, int bit) { return bit == 7 ? Packed(cli::map_colour::kStuckAt1) : 0; }},
      {"data lines 1 and 6 shorted",
       {"--sim-pnp=44", "--sim-fault=data-short=1:6"},
       256,
       [](long, int bit) { return bit == 1 || bit == 6 ? Packed(cli::map_colour::kFailed) : 0; }},
      {"address lines 4 and 6 shorted: the words they alias are not tested",
       {"--sim-pnp=54", "--sim-fault=address-short=4:6"},
       1024,
       [](long address, int) {
         return (address & 0x50) != 0 ? Packed(cli::map_colour::kNotTested) : 0;
       }},
  };
  for (const Case& line : cases) {
    SCOPED_TRACE(line.name);
    ScratchFolder folder;
    std::vector<std::string> arguments = line.arguments;
    arguments.insert(arguments.end(), {"--sim-sram=none", "-d"});
    const MapRun run = RunWithMap(folder, arguments);
    ExpectCells(run, line.words, 8, {}, line.colour);
  }
}

uint8_t Blend(uint8_t from, uint8_t to, double weight) {
  return static_cast<uint8_t>(from + (to - from) * weight + 0.5);
}

// Half way to red for the first failing cell of a block, red for all.
uint32_t Shade(double share) {
  const double weight = 0.5 + 0.5 * share;
  const cli::Rgb& from = cli::map_colour::kPassed;
  const cli::Rgb& to = cli::map_colour::kFailed;
  return Packed(
      {Blend(from.r, to.r, weight), Blend(from.g, to.g, weight), Blend(from.b, to.b, weight)});
}

// 2^17 words: two words a block, 1024 rows. Bit 0 stuck at 1 fails every
// word whose pattern has a 0 there; the patterns are the run's own draws.
TEST(FailMapRunTest, LargeMemoryIsDrawnInBlocksShadedByTheShareThatFailed) {
  ScratchFolder folder;
  const MapRun run =
      RunWithMap(folder, {"--sim-pnp=8c", "--sim-sram=none", "--sim-fault=bit=0:1", "-t"});
  EXPECT_EQ(run.png.texts.at("Block size"), "2 words a cell");
  EXPECT_EQ(run.report["fail-map"]["block-words"], 2);
  diag::ResetPatternGenerator();
  for (int i = 0; i < 100000; ++i) diag::NextPattern();
  std::map<Cell, uint32_t> failed;
  for (long block = 0; block < 65536; ++block) {
    int failures = 0;
    for (int word = 0; word < 2; ++word) failures += (diag::NextPattern() & 1) == 0;
    if (failures > 0) failed[{block, 0}] = Shade(failures / 2.0);
  }
  EXPECT_GT(failed.size(), 40000u);
  ExpectCells(run, 131072, 8, failed);
}

// A one-word module, the smallest: each bit a panel of one large cell.
TEST(FailMapRunTest, SmallestModuleShowsItsFaultyBit) {
  ScratchFolder folder;
  const MapRun run =
      RunWithMap(folder, {"--sim-pnp=04", "--sim-sram=none", "--sim-fault=cell=0:5:1", "-d"});
  ASSERT_EQ(run.result.status, 3) << run.result.out;
  ExpectCells(run, 1, 8, {{{0, 5}, Packed(cli::map_colour::kStuckAt1)}});
}

// The verdicts of the run are the map's caption, read back from its
// pixels: every line while they fit, then "and N more".
TEST(FailMapRunTest, MapCarriesTheVerdictsOfTheRunAsACaption) {
  {
    SCOPED_TRACE("two faulty words");
    ScratchFolder folder;
    const MapRun run = RunWithMap(folder, {"--sim-pnp=44", "--sim-sram=none",
                                           "--sim-fault=word=7:0", "--sim-fault=word=80:ff", "-t"});
    const Json& errors = run.report["results"]["memory-test"]["errors"];
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(FindText(run.png, "memory test (fast): " + std::to_string(errors.size()) +
                                    " errors in 256 words")
                  .size(),
              1u);
    for (const Json& error : errors) {
      char line[64];
      std::snprintf(line, sizeof line, "address %lx: expected %02x, read %02x",
                    error["address"].get<long>(), error["expected"].get<unsigned>(),
                    error["read"].get<unsigned>());
      EXPECT_EQ(FindText(run.png, line).size(), 1u) << line;
    }
  }
  {
    SCOPED_TRACE("a data line and the cells");
    ScratchFolder folder;
    const MapRun run =
        RunWithMap(folder, {"--sim-pnp=44", "--sim-sram=none", "--sim-fault=bit=3:0", "-d"});
    for (const char* line : {"data line stuck: line 3 at 0", "address lines: no fault"}) {
      EXPECT_EQ(FindText(run.png, line).size(), 1u) << line;
    }
  }
  {
    SCOPED_TRACE("more errors than the caption holds");
    ScratchFolder folder;
    const MapRun run =
        RunWithMap(folder, {"--sim-pnp=44", "--sim-sram=none", "--sim-fault=bit=3:1", "-t"});
    const Json& errors = run.report["results"]["memory-test"]["errors"];
    size_t shown = FindText(run.png, "memory test (fast): " + std::to_string(errors.size()) +
                                         " errors in 256 words")
                       .size();
    for (const Json& error : errors) {
      char line[64];
      std::snprintf(line, sizeof line, "address %lx: expected %02x, read %02x",
                    error["address"].get<long>(), error["expected"].get<unsigned>(),
                    error["read"].get<unsigned>());
      shown += FindText(run.png, line).size();
    }
    EXPECT_GE(shown, 10u);
    ASSERT_LT(shown, errors.size() + 1);
    EXPECT_EQ(
        FindText(run.png, "and " + std::to_string(errors.size() + 1 - shown) + " more").size(), 1u);
  }
}

TEST(FailMapRunTest, MapCarriesItsLegendAndBlockSizeInTextChunks) {
  ScratchFolder folder;
  const MapRun run = RunWithMap(folder, {"--sim-pnp=44", "--sim-sram=none", "-t"});
  EXPECT_TRUE(run.png.chunksValid);
  ASSERT_GE(run.png.chunkOrder.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(run.png.chunkOrder.begin(), run.png.chunkOrder.begin() + 4),
            std::vector<std::string>({"IHDR", "tEXt", "tEXt", "tEXt"}));
  EXPECT_EQ(run.png.chunkOrder.back(), "IEND");
  EXPECT_EQ(run.png.texts,
            (std::map<std::string, std::string>{{"Title", "ombrel fail map"},
                                                {"Block size", "1 word a cell"},
                                                {"Description", cli::kFailMapLegend}}));
}

TEST(FailMapRunTest, MapOfARunThatEndedEarlyIsNotWritten) {
  ScratchFolder folder;
  WriteWholeFile(folder.File("cells.png"), "old map");
  const RunResult result = RunSim(folder.path(), {"--sim-fault=no-answer", "--sim-sram=none",
                                                  "--fail-map=" + folder.File("cells.png"), "-t"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadWholeFile(folder.File("cells.png")), "old map");
  const std::string note = "ombrel: the fail map " + folder.File("cells.png") +
                           " was not written: the cells were not all read\n";
  ASSERT_GE(result.err.size(), note.size());
  EXPECT_EQ(result.err.substr(result.err.size() - note.size()), note);
}

// The manual page and the PNG's own legend give every colour the map uses.
TEST(FailMapRunTest, LegendNamesEveryColourInTheManualPageAndThePicture) {
  const std::string page = ReadWholeFile(OMBREL_SOURCE_DIR "/docs/ombrel.1");
  const std::string legend = cli::kFailMapLegend;
  for (const cli::Rgb& colour :
       {cli::map_colour::kPassed, cli::map_colour::kFailed, cli::map_colour::kStuckAt0,
        cli::map_colour::kStuckAt1, cli::map_colour::kCannotRise, cli::map_colour::kCannotFall,
        cli::map_colour::kCouplingVictim, cli::map_colour::kNotTested}) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%06x", Packed(colour));
    SCOPED_TRACE(hex);
    EXPECT_NE(page.find(std::string(".B ") + hex + "\n"), std::string::npos);
    EXPECT_NE(legend.find(std::string("(") + hex + ")"), std::string::npos);
  }
}

}  // namespace
}  // namespace ombrel::test
