// The simulator's help, its manual page and the README name the same options and faults.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "link/module_geometry.h"
#include "link/pnp_plausibility.h"
#include "sim/fault_table.h"
#include "sim/sim_options.h"
#include "sim_runner.h"

namespace ombrel::test {
namespace {

// "--sim-pnp", "--sim-fault", ... and fault names such as "ack-delay".
std::set<std::string> OptionsIn(const std::string& text) {
  std::set<std::string> names;
  const std::regex option("--sim-[a-z]+");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    if (it->str() != "--sim-name") names.insert(it->str());  // the synopsis placeholder
  }
  return names;
}

// The man page escapes its hyphens.
std::string Unescaped(std::string page) {
  for (size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at)) {
    page.erase(at, 1);
  }
  return page;
}

TEST(DocumentationTest, HelpManualPageAndReadmeAgree) {
  const std::string help = sim::SimHelpText();
  const std::string page = Unescaped(ReadWholeFile(OMBREL_SOURCE_DIR "/docs/ombrel-sim.1"));
  const std::string readme = ReadWholeFile(OMBREL_SOURCE_DIR "/README.md");
  ASSERT_FALSE(page.empty());
  ASSERT_FALSE(readme.empty());
  const std::set<std::string> options = OptionsIn(help);
  EXPECT_EQ(options.size(), 10u);
  EXPECT_EQ(OptionsIn(page), options);
  for (const std::string& option : options) {
    EXPECT_NE(readme.find(option), std::string::npos) << option << " is not in the README";
  }
  for (const sim::FaultKind& fault : sim::FaultTable()) {
    SCOPED_TRACE(fault.name);
    const std::string name = fault.name;
    const std::string usage = fault.form ? name + "=" + fault.form : name;
    EXPECT_NE(help.find(" " + usage + " "), std::string::npos);
    // The page sets the name in bold and the value in italics.
    const std::string entry = fault.form ? ".BI " + name + "= " : ".B " + name + "\n";
    EXPECT_NE(page.find(entry), std::string::npos) << "not in the manual page";
    EXPECT_NE(readme.find("| `" + usage + "` |"), std::string::npos) << "not in the README";
  }
}

struct PnpRow {
  int pnp, dataWidth, addressWidth;
  int64_t wordCount;
  bool operator==(const PnpRow&) const = default;
};

// The rows "PnP  word width  address bits  words" of a table of PnP bytes.
std::vector<PnpRow> PnpRows(const std::string& text, const std::regex& row) {
  std::vector<PnpRow> rows;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator();
       ++it) {
    rows.push_back({std::stoi((*it)[1], nullptr, 16), std::stoi((*it)[2]), std::stoi((*it)[3]),
                    std::stoll((*it)[4])});
  }
  return rows;
}

TEST(DocumentationTest, PnpTablesGiveTheGeometryThatIdentificationDerives) {
  const std::vector<PnpRow> help =
      PnpRows(sim::SimHelpText(), std::regex("\n  ([0-9a-f]{2}) +([0-9]+) +([0-9]+) +([0-9]+)"));
  const std::vector<PnpRow> page =
      PnpRows(ReadWholeFile(OMBREL_SOURCE_DIR "/docs/ombrel-sim.1"),
              std::regex("\n([0-9a-f]{2})\t([0-9]+)\t([0-9]+)\t([0-9]+)"));
  ASSERT_GE(help.size(), 5u);
  EXPECT_EQ(page, help);
  bool default7c = false, nineteenBits = false;
  for (const PnpRow& row : help) {
    SCOPED_TRACE(row.pnp);
    const link::ModuleGeometry geometry = link::GeometryFromPnp(static_cast<uint8_t>(row.pnp));
    EXPECT_EQ(row.dataWidth, geometry.dataWidth);
    EXPECT_EQ(row.addressWidth, geometry.addressWidth);
    EXPECT_EQ(row.wordCount, geometry.wordCount);
    EXPECT_EQ(link::ImplausiblePnpReason(static_cast<uint8_t>(row.pnp)), "");  // no note
    default7c |= row.pnp == 0x7c;
    nineteenBits |= row.pnp == 0x9c;
  }
  EXPECT_TRUE(default7c);
  EXPECT_TRUE(nineteenBits);
}

TEST(DocumentationTest, ManualPageListsEveryCommandAndExitStatus) {
  const std::string page = Unescaped(ReadWholeFile(OMBREL_SOURCE_DIR "/docs/ombrel.1"));
  for (const char* command : {".B -t", ".B -s", ".B -c", ".BI \"-r ", ".BI \"-w ", ".B -o", ".B -v",
                              ".B -d", ".B -h", ".B -p", ".BI \"-m ", ".B --verify"}) {
    EXPECT_NE(page.find(command), std::string::npos) << command;
  }
  for (const char* status : {".B 0\n", ".B 1\n", ".B 2\n", ".B 3\n", "128 + N"}) {
    EXPECT_NE(page.find(status), std::string::npos) << status;
  }
}

// How many lines of `usage` begin with each option ("-r" has three forms).
std::map<std::string, int> UsageForms(const std::string& usage) {
  std::map<std::string, int> forms;
  std::istringstream lines(usage);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind('-', 0) == 0) ++forms[line.substr(0, line.find(' '))];
  }
  return forms;
}

// How many entries of the COMMANDS section name each option: the line after
// each .TP, as in .B -t or .BI "-r " address.
std::map<std::string, int> ManualPageForms(const std::string& page) {
  std::map<std::string, int> forms;
  const size_t start = page.find(".SH COMMANDS\n");
  const size_t end = page.find("\n.SH ", start + 1);
  std::istringstream lines(page.substr(start, end - start));
  bool entry = false;
  for (std::string line; std::getline(lines, line); entry = line == ".TP") {
    if (!entry) continue;
    std::istringstream words(line);
    std::string macro, option;
    words >> macro >> option;
    if (!option.empty() && option[0] == '"') option.erase(0, 1);
    if (!option.empty() && option.back() == '"') option.pop_back();
    ++forms[option];
  }
  return forms;
}

TEST(DocumentationTest, ManualPageHasAnEntryForEveryLineOfTheUsageText) {
  const std::string page = Unescaped(ReadWholeFile(OMBREL_SOURCE_DIR "/docs/ombrel.1"));
  const std::map<std::string, int> usage = UsageForms(kUsageText);
  EXPECT_EQ(usage.at("-r"), 3);
  EXPECT_EQ(ManualPageForms(page), usage);
  EXPECT_EQ(RunSim(".", {"-h"}).out, kUsageText);
}

// Every verdict line of the diagnostic, by its fixed words.
TEST(DocumentationTest, ManualPageAndReadmeExplainEveryVerdictOfTheDiagnostic) {
  const std::string page = Unescaped(ReadWholeFile(OMBREL_SOURCE_DIR "/docs/ombrel.1"));
  const std::string readme = ReadWholeFile(OMBREL_SOURCE_DIR "/README.md");
  for (const char* words : {"There were no errors on the data lines",
                            " is stuck at ",
                            " are shorted",
                            " fails at every address tested",
                            " of the only word, is stuck at ",
                            " of the only word, fails",
                            " fails at most addresses tested",
                            " is stuck at 0 or 1",
                            " reach the same word",
                            " cannot be judged: its probed words hold no data",
                            ", which could not be judged",
                            "the memory was not restored",
                            "The address lines cannot be tested: no data line works",
                            "There were no errors on the address lines",
                            "Left out: the words with a 1 on address line",
                            " faulty words in the SRAM",
                            "faulty word at address ",
                            " cannot rise",
                            " cannot fall",
                            " failed first in step ",
                            " more",
                            "The cells cannot be tested: no data line works",
                            "There were no errors in the cells"}) {
    SCOPED_TRACE(words);
    EXPECT_NE(page.find(words), std::string::npos) << "not in the manual page";
    EXPECT_NE(readme.find(words), std::string::npos) << "not in the README";
  }
}

}  // namespace
}  // namespace ombrel::test
