// Whole runs with --report=FILE: the document, and a run otherwise unchanged.
#include <dirent.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "report_check.h"
#include "sim_runner.h"

namespace ombrel::test {
namespace {

using Json = nlohmann::ordered_json;

// The simulator's options, then the front end's.
struct RunCase {
  const char* name;
  std::vector<std::string> sim;
  std::vector<std::string> command;
  int status;
  bool timedWait = false;          // polls the silent line for a second: how often depends on speed
  const char* reported = nullptr;  // the command the report names, when not the first word
};

// 256 words of 8 bits unless a case says otherwise.
const RunCase kCommands[] = {
    {"fast test, healthy", {"--sim-pnp=44"}, {"-t"}, 0},
    {"slow test, a stuck data bit", {"--sim-pnp=44", "--sim-fault=bit=3:1"}, {"-s"}, 3},
    {"diagnosis, shorted address lines",
     {"--sim-pnp=54", "--sim-fault=address-short=4:6", "--sim-fault=cell=21:2:1"},
     {"-d"},
     3},
    {"clear", {"--sim-pnp=44"}, {"-c"}, 0},
    {"read a range", {"--sim-pnp=44"}, {"-r", "0-f"}, 0},
    {"write a word", {"--sim-pnp=44"}, {"-w", "10", "5a"}, 0},
    {"outputs", {"--sim-outputs=2"}, {"-o"}, 0},
    {"range refused after identification", {"--sim-pnp=44"}, {"-r", "0-1ff"}, 1},
    {"module that does not answer", {"--sim-fault=no-answer"}, {"-t"}, 1, true},
    {"probe", {"--sim-pnp=44"}, {"-p"}, 0},
    {"verified write", {"--sim-pnp=44"}, {"--verify", "-w", "10", "5a"}, 0, false, "-w"},
    {"verified clear of a range", {"--sim-pnp=44"}, {"--verify", "-c", "20-2f"}, 0, false, "-c"},
    {"compare with a file", {"--sim-pnp=44"}, {"-m", "0-f", "-image.bin"}, 3},
};

// The file the compare case reads: words 0 to f, of which only word 0 matches
// a cleared memory.
const std::string kCompareImage = [] {
  std::string bytes;
  for (char value = 0; value < 16; ++value) bytes.push_back(value);
  return bytes;
}();

std::vector<std::string> Joined(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// What one run left: its result and its port log.
struct Observed {
  RunResult result;
  std::string log;
};

Observed RunLogged(const ScratchFolder& folder, const RunCase& run,
                   const std::vector<std::string>& leading) {
  const std::string log = folder.File("port.log");
  std::remove(log.c_str());
  Observed observed;
  observed.result =
      RunSim(folder.path(),
             Joined(Joined(Joined(run.sim, {"--sim-sram=none", "--sim-log=" + log}), leading),
                    run.command));
  observed.log = FileExists(log) ? ReadWholeFile(log) : "";
  return observed;
}

// "" when the logs are the same, else the line where they part: a port log
// has hundreds of thousands of lines, too many to print whole.
std::string FirstDifference(const std::string& left, const std::string& right) {
  if (left == right) return "";
  size_t at = 0;
  while (at < left.size() && at < right.size() && left[at] == right[at]) ++at;
  const size_t line = left.rfind('\n', at) == std::string::npos ? 0 : left.rfind('\n', at) + 1;
  return "lines part at byte " + std::to_string(at) + ": \"" + left.substr(line, 40) + "\" / \"" +
         right.substr(line, 40) + "\"";
}

// The log with each run of one repeated line kept once.
std::string WithoutRepeats(const std::string& log) {
  std::string kept;
  std::string previous;
  for (size_t at = 0; at < log.size();) {
    const size_t end = std::min(log.find('\n', at), log.size());
    const std::string line = log.substr(at, end - at);
    if (line != previous) kept += line + "\n";
    previous = line;
    at = end + 1;
  }
  return kept;
}

TEST(ReportRunTest, ReportChangesNothingOnTheConsoleTheWireOrTheStatus) {
  for (const RunCase& run : kCommands) {
    SCOPED_TRACE(run.name);
    ScratchFolder folder;
    WriteWholeFile(folder.File("image.bin"), kCompareImage);
    const Observed plain = RunLogged(folder, run, {});
    const Observed reported = RunLogged(folder, run, {"--report=" + folder.File("run.json")});
    EXPECT_EQ(plain.result.status, run.status) << plain.result.err;
    EXPECT_EQ(reported.result.status, plain.result.status);
    EXPECT_EQ(reported.result.out, plain.result.out);
    EXPECT_EQ(reported.result.err, plain.result.err);
    if (run.timedWait) {
      EXPECT_EQ(FirstDifference(WithoutRepeats(reported.log), WithoutRepeats(plain.log)), "");
    } else {
      EXPECT_EQ(FirstDifference(reported.log, plain.log), "");
    }

    const Json report = ReadReport(folder.File("run.json"));
    EXPECT_EQ(report["format"], "ombrel-report/1");
    EXPECT_EQ(report["tool"]["name"], "ombrel-sim");
    EXPECT_EQ(report["command"], run.reported != nullptr ? run.reported : run.command[0]);
    EXPECT_EQ(report["command-line"].back(), run.command.back());
    EXPECT_EQ(report["exit"]["status"], run.status);
    EXPECT_EQ(report["port"], "0x378 (simulated)");
    // Every line of the port log is one access.
    const LogCounts counts = ReadLog(folder.File("port.log"));
    EXPECT_EQ(report["port-accesses"], counts.dataWrites + counts.dataReads + counts.statusReads);
  }
}

// The lines "address A: wrote X, read Y" (or, for -m, "address A: file holds
// X, memory holds Y") and "N words differ" of a read-back,
// as the report should hold them.
Json MismatchesOnTheConsole(const std::string& out, int64_t compared) {
  Json mismatches = Json::array();
  int64_t differing = 0;
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    unsigned address = 0, wrote = 0, read = 0;
    long long count = 0;
    if (std::sscanf(line.c_str(), "address %x: wrote %x, read %x", &address, &wrote, &read) == 3 ||
        std::sscanf(line.c_str(), "address %x: file holds %x, memory holds %x", &address, &wrote,
                    &read) == 3) {
      mismatches.push_back({{"address", address},
                            {"expected", wrote},
                            {"read", read},
                            {"failing-bits", wrote ^ read}});
    } else if (std::sscanf(line.c_str(), "%lld words differ", &count) == 1 ||
               std::sscanf(line.c_str(), "%lld word differs", &count) == 1) {
      differing = count;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {{"words-compared", compared}, {"mismatch-count", differing}, {"mismatches", mismatches}};
}

// Every ending, refused or failed, before or after identification: the
// report's message is what standard error said.
TEST(ReportRunTest, EveryEndingGivesTheMessageStandardErrorGave) {
  struct Case {
    std::vector<std::string> leading;  // after --report
    std::vector<std::string> command;
    int status;
    const char* reported;  // the command the report names
  };
  const Case cases[] = {
      {{}, {"-w", "-missing.bin"}, 1, "-w"},
      {{}, {"-r", "0-f", "-no/such/folder/x.bin"}, 1, "-r"},
      {{}, {"-m", "0-f", "-missing.bin"}, 1, "-m"},
      {{}, {"-w", "10"}, 1, "-w"},
      {{}, {"-r", "0-f", "x.bin"}, 1, "-r"},
      {{}, {"-w", "10", "x.bin"}, 1, "-w"},
      {{}, {"-w", "-"}, 1, "-w"},
      {{}, {"-r", "8f-80"}, 1, "-r"},
      {{}, {"-r"}, 2, "-r"},
      {{}, {"-w", "1", "2", "3"}, 2, "-w"},
      {{}, {"-m", "10", "-image.bin"}, 2, "-m"},
      {{}, {"-t", "80-8f"}, 2, "-t"},
      {{}, {"-c", "1", "2"}, 2, "-c"},
      {{}, {"-x"}, 2, "-x"},
      {{"--format=ihex"}, {"-r", "10"}, 2, "-r"},
      {{"--format=txt"}, {"-r", "0-f", "-x.txt"}, 2, "-r"},
      {{"--verify"}, {"-r", "10"}, 2, "-r"},
      {{}, {"-w", "80", "-dump.bin"}, 0, "-w"},
  };
  for (const Case& run : cases) {
    std::string line;
    for (const std::string& word : run.command) line += " " + word;
    SCOPED_TRACE(line);
    ScratchFolder folder;
    WriteWholeFile(folder.File("image.bin"), kCompareImage);
    std::vector<std::string> arguments = {"--sim-pnp=44", "--sim-sram=none",
                                          "--report=" + folder.File("run.json")};
    arguments = Joined(Joined(arguments, run.leading), run.command);
    const RunResult result = RunSim(folder.path(), arguments);
    EXPECT_EQ(result.status, run.status) << result.err;
    ASSERT_NE(result.err, "");
    const Json report = ReadReport(folder.File("run.json"));
    EXPECT_EQ(report["command"], run.reported);
    EXPECT_EQ(report["exit"]["status"], run.status);
    EXPECT_EQ(report["exit"]["message"], MessageOf(result.err));
  }
}

// Standard output that cannot be written is said before the report is made.
TEST(ReportRunTest, OutputThatCannotBeWrittenIsInTheReport) {
  ScratchFolder folder;
  const RunResult result = RunSimInShell(
      folder.path(), {"--sim-pnp=44", "--sim-sram=none", "--report=run.json", "-r", "0-f"}, "",
      ">/dev/full");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "ombrel: cannot write standard output: No space left on device\n");
  const Json report = ReadReport(folder.File("run.json"));
  EXPECT_EQ(report["exit"]["status"], 1);
  EXPECT_EQ(report["exit"]["message"], "cannot write standard output: No space left on device");
}

TEST(ReportRunTest, ReadBackMismatchesAreTheOnesTheConsoleShows) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* section;
    int64_t compared;
  };
  const Case cases[] = {
      {"verified fill over a stuck data bit",
       {"--sim-fault=bit=2:1", "--verify", "-w", "0-1f", "0"},
       "verify",
       32},
      {"compare with a file", {"-m", "0-f", "-image.bin"}, "compare", 16},
  };
  for (const Case& run : cases) {
    SCOPED_TRACE(run.name);
    ScratchFolder folder;
    WriteWholeFile(folder.File("image.bin"), kCompareImage);
    std::vector<std::string> arguments = {"--sim-pnp=44", "--sim-sram=none"};
    const auto command = std::find_if(
        run.arguments.begin(), run.arguments.end(),
        [](const std::string& word) { return word[0] == '-' && word.substr(0, 6) != "--sim-"; });
    arguments.insert(arguments.end(), run.arguments.begin(), command);
    arguments.push_back("--report=" + folder.File("run.json"));
    arguments.insert(arguments.end(), command, run.arguments.end());
    const RunResult result = RunSim(folder.path(), arguments);
    ASSERT_EQ(result.status, 3) << result.err;
    const Json report = ReadReport(folder.File("run.json"));
    EXPECT_EQ(report["results"][run.section], MismatchesOnTheConsole(result.out, run.compared));
  }
}

TEST(ReportRunTest, ReportHoldsTheModuleTheTimesAndHowTheRunEnded) {
  ScratchFolder folder;
  const RunResult result =
      RunSim(folder.path(), {"--sim-pnp=44", "--sim-sram=none", "--sim-fault=word=7:0",
                             "--report=" + folder.File("run.json"), "-t"});
  ASSERT_EQ(result.status, 3) << result.err;
  const Json report = ReadReport(folder.File("run.json"));
  EXPECT_EQ(report["module"], Json::parse(R"({"pnp-byte": 68, "data-width": 8,
      "address-width": 8, "word-count": 256, "last-address": 255})"));
  EXPECT_EQ(report["exit"], Json::parse(R"({"status": 3, "meaning": "test-failed",
      "message": null})"));
  EXPECT_EQ(report["fail-map"], nullptr);
  EXPECT_LE(report["start"].get<std::string>(), report["end"].get<std::string>());
  EXPECT_GE(report["duration-seconds"].get<double>(), 0.0);
  const std::vector<std::string> given = {"--sim-pnp=44", "--sim-sram=none", "--sim-fault=word=7:0",
                                          "--report=" + folder.File("run.json"), "-t"};
  const Json& line = report["command-line"];
  ASSERT_EQ(line.size(), given.size() + 1);
  for (size_t i = 0; i < given.size(); ++i) EXPECT_EQ(line[i + 1], given[i]);
}

std::string Printed(const char* format, long first, long second = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, first, second);
  return text;
}

// The console line of a data-line or address-line record.
std::string VerdictLine(const Json& verdict) {
  const std::string kind = verdict["kind"];
  if (kind == "data-line-stuck") {
    return Printed("Data line %ld is stuck at %ld\n", verdict["line"], verdict["level"]);
  }
  if (kind == "data-line-or-cell-stuck") {
    return Printed("Data line %ld, or bit %ld of the only word, ", verdict["line"],
                   verdict["line"]) +
           Printed("is stuck at %ld\n", verdict["level"]);
  }
  if (kind == "data-line-or-cell-faulty") {
    return Printed("Data line %ld, or bit %ld of the only word, fails\n", verdict["line"],
                   verdict["line"]);
  }
  if (kind == "data-line-or-cells-faulty") {
    return Printed(
        "Data line %ld fails at every word, not alike: too few words to tell the line "
        "from its cells\n",
        verdict["line"]);
  }
  if (kind == "data-line-faulty-at-most-addresses") {
    return Printed("Data line %ld fails at most addresses tested\n", verdict["line"]);
  }
  if (kind == "address-line-unjudged") {
    return Printed("Address line %ld cannot be judged: its probed words hold no data\n",
                   verdict["line"]);
  }
  if (kind == "data-lines-shorted") {
    return Printed("Data lines %ld and %ld are shorted\n", verdict["lines"][0],
                   verdict["lines"][1]);
  }
  if (kind == "data-line-faulty") {
    return Printed("Data line %ld fails at every address tested\n", verdict["line"]);
  }
  if (kind == "address-lines-shorted") {
    return Printed("Address lines %ld and %ld are shorted\n", verdict["lines"][0],
                   verdict["lines"][1]);
  }
  if (kind == "address-line-stuck") {
    return Printed("Address line %ld is stuck at 0 or 1\n", verdict["line"]);
  }
  if (kind == "addresses-alias") {
    return Printed("Addresses %lx and %lx reach the same word\n", verdict["addresses"][0],
                   verdict["addresses"][1]);
  }
  if (kind == "chain-stuck") {
    return Printed("The shift register's output is stuck at %ld\n", verdict["level"]);
  }
  if (kind == "chain-longer" || kind == "chain-shorter") {
    const long stages = verdict["stages"];
    return Printed("The shift register is %ld ", stages) + (stages == 1 ? "stage " : "stages ") +
           (kind == "chain-longer" ? "longer" : "shorter") + " than the geometry gives\n";
  }
  if (kind == "chain-broken") return "The shift register is broken or answers noise\n";
  return "unknown kind " + kind + "\n";
}

std::string UntestedText(const Json& step, const char* subject) {
  return std::string("The ") + subject +
         " cannot be tested: " + step["untested-reason"].get<std::string>() + "\n";
}

std::string LineStepText(const Json& step, const char* title, const char* subject,
                         const char* passed) {
  std::string text = title;
  if (!step["tested"]) return text + UntestedText(step, subject);
  if (step["verdicts"].empty()) return text + passed;
  for (const Json& verdict : step["verdicts"]) text += VerdictLine(verdict);
  return text;
}

std::string FaultText(const Json& fault) {
  const std::string kind = fault["kind"];
  if (kind == "stuck") return Printed("bit %ld stuck at %ld", fault["bit"], fault["level"]);
  if (kind == "cannot-rise") return Printed("bit %ld cannot rise", fault["bit"]);
  if (kind == "cannot-fall") return Printed("bit %ld cannot fall", fault["bit"]);
  return Printed("bit %ld failed first in step %ld (", fault["bit"], fault["step"]) +
         fault["step-name"].get<std::string>() +
         Printed(") with background %.2lx", fault["background"]);
}

// "Left out: the words with a 1 on address line 4, 7 or 9, <why>\n".
std::string LeftOutText(const std::vector<int>& lines, const char* why) {
  if (lines.empty()) return "";
  std::string text = "Left out: the words with a 1 on address line";
  for (size_t i = 0; i < lines.size(); ++i) {
    text += i == 0 ? " " : (i + 1 == lines.size() ? " or " : ", ");
    text += std::to_string(lines[i]);
  }
  return text + ", " + why + "\n";
}

// The left-out lines that the address step could not judge are told apart
// from those that alias.
std::string CellStepText(const Json& step, const Json& addressStep) {
  std::string text = "\nTesting every cell\n";
  if (!step["tested"]) return text + UntestedText(step, "cells");
  std::vector<int> unjudged;
  for (const Json& verdict : addressStep.value("verdicts", Json::array())) {
    if (verdict["kind"] == "address-line-unjudged") unjudged.push_back(verdict["line"]);
  }
  std::vector<int> aliasing;
  for (const Json& line : step["left-out-lines"]) {
    if (std::find(unjudged.begin(), unjudged.end(), line.get<int>()) == unjudged.end()) {
      aliasing.push_back(line);
    }
  }
  text += LeftOutText(aliasing, "which alias") + LeftOutText(unjudged, "which could not be judged");
  const long faulty = step["faulty-words"];
  if (faulty == 0) return text + "There were no errors in the cells\n";
  text += faulty == 1 ? "There was 1 faulty word in the SRAM\n"
                      : Printed("There were %ld faulty words in the SRAM\n", faulty);
  for (const Json& word : step["words"]) {
    text += Printed("faulty word at address %lx  bits:%lx ", word["address"], word["bits"]);
    const char* separator = " ";
    for (const Json& fault : word["faults"]) {
      text += separator + FaultText(fault);
      separator = ", ";
    }
    text += "\n";
  }
  if (faulty > 10) text += Printed("and %ld more\n", faulty - 10);
  return text;
}

// The console text of the four steps, told again from the report alone.
std::string DiagnosisText(const Json& steps) {
  if (steps.size() != 4) return "not four steps: " + steps.dump();
  return LineStepText(steps[0], "Testing the shift register\n", "shift register",
                      "There were no errors in the shift register\n") +
         LineStepText(steps[1], "\nTesting the data lines\n", "data lines",
                      "There were no errors on the data lines\n") +
         LineStepText(steps[2], "\nTesting the address lines\n", "address lines",
                      "There were no errors on the address lines\n") +
         CellStepText(steps[3], steps[2]);
}

struct FaultCase {
  const char* name;
  std::vector<std::string> sim;
};

const FaultCase kDiagnosedFaults[] = {
    {"data line stuck at 1", {"--sim-pnp=44", "--sim-fault=bit=3:1"}},
    {"data lines shorted", {"--sim-pnp=44", "--sim-fault=data-short=2:5"}},
    {"address lines shorted and a cell",
     {"--sim-pnp=54", "--sim-fault=address-short=4:6", "--sim-fault=cell=21:2:1"}},
    {"address line stuck", {"--sim-pnp=54", "--sim-fault=address=7:1"}},
    {"cells of every kind",
     {"--sim-pnp=44", "--sim-fault=cell=10:2:1", "--sim-fault=cell=11:0:0",
      "--sim-fault=transition=20:5:down", "--sim-fault=coupling=30:1:48:6"}},
    {"more faulty words than are shown",
     {"--sim-pnp=44", "--sim-fault=cell=1:0:1", "--sim-fault=cell=2:0:1", "--sim-fault=cell=3:0:1",
      "--sim-fault=cell=4:0:1", "--sim-fault=cell=5:0:1", "--sim-fault=cell=6:0:1",
      "--sim-fault=cell=7:0:1", "--sim-fault=cell=8:0:1", "--sim-fault=cell=9:0:1",
      "--sim-fault=cell=a:0:1", "--sim-fault=cell=b:0:1", "--sim-fault=cell=c:7:0"}},
    {"no data line works", {"--sim-pnp=41", "--sim-fault=bit=0:1"}},
    {"data lines behind a faulty word",
     {"--sim-pnp=44", "--sim-fault=data-short=2:5", "--sim-fault=bit=2:1", "--sim-fault=word=0:0"}},
    {"an address line that cannot be judged",
     {"--sim-pnp=44", "--sim-fault=word=40:33", "--sim-fault=word=bf:33", "--sim-fault=address=3"}},
    {"one word", {"--sim-pnp=04", "--sim-fault=cell=0:3:1", "--sim-fault=data-short=1:6"}},
    {"one word, a line that fits no model",
     {"--sim-pnp=04", "--sim-fault=data-short=2:5", "--sim-fault=bit=2:1"}},
    {"too few words to tell a line from its cells",
     {"--sim-pnp=0c", "--sim-fault=data-short=1:7", "--sim-fault=word=1:25"}},
    {"a scan chain stuck at 1", {"--sim-pnp=44", "--sim-fault=chain-stuck=1"}},
    {"a longer scan chain", {"--sim-pnp=44", "--sim-fault=chain=2"}},
    {"a scan chain too short for a frame", {"--sim-pnp=44", "--sim-fault=chain=-1"}},
    {"a scan chain that answers noise", {"--sim-pnp=44", "--sim-fault=chain-noise"}},
    {"one faulty word", {"--sim-pnp=44", "--sim-fault=coupling-to=3:1:up:3:5:1"}},
    {"healthy", {"--sim-pnp=44"}},
};

TEST(ReportRunTest, DiagnosisRecordsNameExactlyTheFaultsTheConsoleNames) {
  for (const FaultCase& fault : kDiagnosedFaults) {
    SCOPED_TRACE(fault.name);
    ScratchFolder folder;
    const RunResult result =
        RunSim(folder.path(),
               Joined(fault.sim, {"--sim-sram=none", "--report=" + folder.File("run.json"), "-d"}));
    const Json report = ReadReport(folder.File("run.json"));
    const size_t steps = result.out.find("Testing the shift register");
    ASSERT_NE(steps, std::string::npos) << result.out << result.err;
    EXPECT_EQ(DiagnosisText(report["results"]["diagnosis"]), result.out.substr(steps));
    EXPECT_EQ(report["exit"]["status"], result.status);
  }
}

// The console shows the first ten errors; the report keeps them all up to
// its limit.
std::string MemoryTestText(const Json& test) {
  const long count = test["error-count"];
  if (count == 0) return "There were no errors in the SRAM\n";
  std::string text = Printed("There were %ld errors in the SRAM\nThe first 10 where :\n", count);
  for (size_t i = 0; i < test["errors"].size() && i < 10; ++i) {
    const Json& error = test["errors"][i];
    text += Printed("error at address %lx  wrote:%lx", error["address"], error["expected"]) +
            Printed("  read back:%lx\n", error["read"]);
  }
  return text;
}

TEST(ReportRunTest, MemoryTestKeepsEveryErrorTheConsoleCounts) {
  const FaultCase cases[] = {
      {"healthy", {"--sim-pnp=44"}},
      {"three words",
       {"--sim-pnp=44", "--sim-fault=word=3:0", "--sim-fault=word=40:ff", "--sim-fault=word=ff:1"}},
      {"a stuck data bit", {"--sim-pnp=44", "--sim-fault=bit=6:0"}},
  };
  for (const FaultCase& fault : cases) {
    for (const char* command : {"-t", "-s"}) {
      SCOPED_TRACE(std::string(fault.name) + " " + command);
      ScratchFolder folder;
      const RunResult result = RunSim(
          folder.path(),
          Joined(fault.sim, {"--sim-sram=none", "--report=" + folder.File("run.json"), command}));
      const Json report = ReadReport(folder.File("run.json"));
      const Json& test = report["results"]["memory-test"];
      EXPECT_EQ(test["mode"], std::string(command) == "-t" ? "fast" : "slow");
      EXPECT_EQ(test["words-tested"], 256);
      EXPECT_EQ(test["error-limit"], 1000);
      EXPECT_EQ(test["errors"].size(), test["error-count"].get<size_t>());
      for (const Json& error : test["errors"]) {
        EXPECT_EQ(error["failing-bits"], error["expected"].get<int>() ^ error["read"].get<int>());
      }
      const size_t memory = result.out.find("\nTesting the memory\n");
      ASSERT_NE(memory, std::string::npos);
      EXPECT_EQ("\nTesting the memory\n" + MemoryTestText(test), result.out.substr(memory));
      EXPECT_EQ(report["results"]["scan-chain"],
                Json::parse(R"({"passed": true, "chain-offset": 16, "compared-bits": 99970,
                    "error-count": 0})"));
    }
  }
}

TEST(ReportRunTest, MemoryTestKeepsTheLowestErrorsUpToItsLimit) {
  ScratchFolder folder;
  const RunResult result = RunSim(folder.path(), {"--sim-sram=none", "--sim-fault=bit=3:1",
                                                  "--report=" + folder.File("run.json"), "-t"});
  const Json test = ReadReport(folder.File("run.json"))["results"]["memory-test"];
  const long count = test["error-count"];
  EXPECT_NE(result.out.find(Printed("There were %ld errors in the SRAM\n", count)),
            std::string::npos);
  EXPECT_GT(count, 1000);
  ASSERT_EQ(test["errors"].size(), 1000u);
  for (size_t i = 1; i < 1000; ++i) {
    EXPECT_LT(test["errors"][i - 1]["address"], test["errors"][i]["address"]);
    EXPECT_EQ(test["errors"][i]["failing-bits"], 8);
  }
}

TEST(ReportRunTest, ScanChainOutcomeFollowsTheConsole) {
  ScratchFolder folder;
  const RunResult result =
      RunSim(folder.path(), {"--sim-pnp=44", "--sim-sram=none", "--sim-fault=chain-stuck=0",
                             "--report=" + folder.File("run.json"), "-t"});
  EXPECT_NE(result.out.find("There were errors in the shift register\nHere is a dump:\n"),
            std::string::npos);
  const Json chain = ReadReport(folder.File("run.json"))["results"]["scan-chain"];
  EXPECT_EQ(chain["passed"], false);
  EXPECT_GT(chain["error-count"].get<int>(), 40000);  // about half the bits sent were 1
  EXPECT_EQ(chain["compared-bits"], 99970);
}

TEST(ReportRunTest, OutputCheckReportsTheBits) {
  for (int bits = 0; bits < 4; ++bits) {
    SCOPED_TRACE(bits);
    ScratchFolder folder;
    const RunResult result = RunSim(folder.path(), {"--sim-outputs=" + std::to_string(bits),
                                                    "--report=" + folder.File("run.json"), "-o"});
    EXPECT_EQ(result.out, "The bits are " + std::to_string(bits) + "\n");
    const Json report = ReadReport(folder.File("run.json"));
    EXPECT_EQ(report["results"], Json::parse(R"({"output-bits": )" + std::to_string(bits) + "}"));
    EXPECT_EQ(report["module"], nullptr);  // -o does not identify the module
  }
}

TEST(ReportRunTest, SilentModuleStillGetsAReportWithTheMessage) {
  ScratchFolder folder;
  const RunResult result = RunSim(folder.path(), {"--sim-fault=no-answer", "--sim-sram=none",
                                                  "--report=" + folder.File("run.json"), "-t"});
  ASSERT_EQ(result.status, 1);
  const Json report = ReadReport(folder.File("run.json"));
  EXPECT_EQ(report["exit"]["meaning"], "failure");
  EXPECT_EQ("ombrel: " + report["exit"]["message"].get<std::string>() + "\n", result.err);
  EXPECT_EQ(report["module"], nullptr);
  EXPECT_EQ(report["results"], Json::object());
}

TEST(ReportRunTest, InterruptedRunLeavesACompleteReport) {
  ScratchFolder folder;
  SimProcess run(folder.path(), {"--sim-pnp=44", "--sim-sram=none", "--sim-fault=hang-after=200",
                                 "--report=" + folder.File("run.json"), "-c"});
  ASSERT_TRUE(run.WaitUntil([&] { return !run.OutSoFar().empty(); })) << run.Wait().err;
  kill(run.pid(), SIGINT);
  const RunResult result = run.Wait();
  ASSERT_EQ(result.status, 130) << result.err;
  const Json report = ReadReport(folder.File("run.json"));
  EXPECT_EQ(report["exit"]["status"], 130);
  EXPECT_EQ(report["exit"]["meaning"], "interrupted");
  EXPECT_EQ(report["exit"]["signal"], strsignal(SIGINT));
  EXPECT_EQ("ombrel: " + report["exit"]["message"].get<std::string>() + "\n", result.err);
  EXPECT_EQ(report["module"]["pnp-byte"], 0x44);
}

std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* folder = opendir(path.c_str())) {
    while (const dirent* entry = readdir(folder)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(folder);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReportRunTest, OldReportIsReplacedWhole) {
  ScratchFolder folder;
  const std::string path = folder.File("run.json");
  WriteWholeFile(path, std::string(100000, 'x'));
  const RunResult result = RunSim(folder.path(), {"--sim-sram=none", "--report=" + path, "-o"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadReport(path)["results"]["output-bits"], 0);
  EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>({"run.json"}));
}

// A file that cannot be written is refused before the port is opened: no
// log, no output, every file as it was.
TEST(ReportRunTest, UnwritableFileIsRefusedBeforeAnyFrame) {
  struct Case {
    const char* name;
    std::string reportName;
    std::string mapName;
    std::string err;
  };
  const Case cases[] = {
      {"report in a missing folder", "none/run.json", "",
       "ombrel: cannot write the report @none/run.json: No such file or directory\n"},
      {"report is a folder", "folder", "",
       "ombrel: cannot write the report @folder: Is a directory\n"},
      {"map in a missing folder", "run.json", "none/cells.png",
       "ombrel: cannot write the fail map @none/cells.png: No such file or directory\n"},
  };
  for (const Case& refused : cases) {
    SCOPED_TRACE(refused.name);
    ScratchFolder folder;
    mkdir(folder.File("folder").c_str(), 0755);
    WriteWholeFile(folder.File("run.json"), "old report");
    std::vector<std::string> arguments = {"--sim-sram=none", "--sim-log=" + folder.File("port.log"),
                                          "--report=" + folder.File(refused.reportName)};
    if (!refused.mapName.empty()) arguments.push_back("--fail-map=" + folder.File(refused.mapName));
    arguments.push_back("-t");
    const RunResult result = RunSim(folder.path(), arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    std::string err = refused.err;
    err.replace(err.find('@'), 1, folder.path() + "/");
    EXPECT_EQ(result.err, err);
    EXPECT_FALSE(FileExists(folder.File("port.log")) &&
                 !ReadWholeFile(folder.File("port.log")).empty());
    EXPECT_EQ(ReadWholeFile(folder.File("run.json")), "old report");
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>({"folder", "run.json"}));
  }
}

TEST(ReportRunTest, ReportsAreCheckedAgainstTheSchema) {
  if (SchemaCheckerMissing()) {
    GTEST_SKIP() << "no report was checked against docs/report.schema.json: "
                    "python3-jsonschema missing (apt-get install python3-jsonschema)";
  }
  // A document that breaks the schema is caught, so the checks above mean something.
  ScratchFolder folder;
  WriteWholeFile(folder.File("bad.json"), R"({"format": "ombrel-report/2"})");
  EXPECT_NONFATAL_FAILURE(ExpectValidReport(folder.File("bad.json")), "does not match");
}

}  // namespace
}  // namespace ombrel::test
