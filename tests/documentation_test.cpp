// The manual pages against what the programs print and the tables they are
// built from, and the links between the README and the chapters of docs/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "cli/leading_options.h"
#include "diag/address_line_check.h"
#include "diag/verdict_lines.h"
#include "link/module_geometry.h"
#include "port/ftdi/ftdi_wiring.h"
#include "sim/fault_table.h"
#include "sim/sim_options.h"
#include "sim_runner.h"

namespace ombrel::test {
namespace {

const std::string kToolPage = OMBREL_SOURCE_DIR "/docs/ombrel.1";
const std::string kSimPage = OMBREL_SOURCE_DIR "/docs/ombrel-sim.1";

// "--sim-pnp", "--sim-fault", ...
std::set<std::string> OptionsIn(const std::string& text) {
  std::set<std::string> names;
  const std::regex option("--sim-[a-z]+");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    if (it->str() != "--sim-name") names.insert(it->str());  // the synopsis placeholder
  }
  return names;
}

// The page's text with its escapes taken out: \- is a hyphen, \fB and the
// like switch fonts, \~ is a space that does not break.
std::string Unescaped(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  text = std::regex_replace(text, std::regex(R"(\\~)"), " ");
  return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

// A macro's arguments: words, or "quoted strings" that keep their spaces.
std::vector<std::string> MacroArguments(const std::string& text) {
  std::vector<std::string> arguments;
  const std::regex argument(R"re("([^"]*)"|(\S+))re");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), argument);
       it != std::sregex_iterator(); ++it) {
    arguments.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
  }
  return arguments;
}

// One line of the page as it reads: .B and .I join their arguments with
// spaces, .BI, .BR and the other pairs alternate fonts and join them
// without; other requests (.TP, .PP) read as nothing.
std::string PlainLine(const std::string& line) {
  if (line.empty() || line[0] != '.') return Unescaped(line);
  const size_t space = line.find(' ');
  const std::string macro = line.substr(0, space);
  const std::vector<std::string> arguments =
      MacroArguments(space == std::string::npos ? "" : line.substr(space + 1));
  std::string plain;
  if (macro == ".B" || macro == ".I" || macro == ".SS" || macro == ".SH") {
    for (const std::string& argument : arguments) plain += (plain.empty() ? "" : " ") + argument;
  } else if (std::regex_match(macro, std::regex(R"(\.(BI|IB|BR|RB|IR|RI))"))) {
    for (const std::string& argument : arguments) plain += argument;
  }
  return Unescaped(plain);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The source lines from `.SH HEADING` to the next section.
std::vector<std::string> Section(const std::string& page, const std::string& heading) {
  std::vector<std::string> section;
  bool inside = false;
  for (const std::string& line : Lines(page)) {
    if (line.starts_with(".SH ")) inside = line == ".SH " + heading;
    if (inside) section.push_back(line);
  }
  return section;
}

// The tag of each .TP entry, as it reads, from `lines`.
std::vector<std::string> Tags(const std::vector<std::string>& lines) {
  std::vector<std::string> tags;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] == ".TP") tags.push_back(PlainLine(lines[i + 1]));
  }
  return tags;
}

// The whole section as it reads, its lines joined and its spaces collapsed.
std::string PlainText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += PlainLine(line) + " ";
  return std::regex_replace(text, std::regex(" +"), " ");
}

// "-r range -filename  -> read memory range ..." gives "-r start-end -file",
// the page's own words for a range and a file argument.
std::set<std::string> UsageCommands(const std::string& usage) {
  std::set<std::string> commands;
  for (const std::string& line : Lines(usage)) {
    const size_t arrow = line.find("->");
    if (!line.starts_with("-") || arrow == std::string::npos) continue;
    if (line.starts_with("--") && !line.starts_with("--verify")) continue;  // a leading option
    std::string command = std::regex_replace(line.substr(0, arrow), std::regex(" +$"), "");
    command = std::regex_replace(command, std::regex(R"(\brange\b)"), "start-end");
    commands.insert(std::regex_replace(command, std::regex(R"(-filename\b)"), "-file"));
  }
  return commands;
}

TEST(DocumentationTest, UsageTextAndManualPageListTheSameCommands) {
  ScratchFolder folder;
  const RunResult usage = RunSim(folder.path(), {"-h"});
  const std::vector<std::string> tags = Tags(Section(ReadWholeFile(kToolPage), "COMMANDS"));
  const std::set<std::string> commands = UsageCommands(usage.out);
  EXPECT_TRUE(commands.contains("-r start-end -file"));
  EXPECT_TRUE(commands.contains("-w address data"));
  EXPECT_EQ(std::set<std::string>(tags.begin(), tags.end()), commands);
  EXPECT_EQ(tags.size(), commands.size()) << "a command is described twice";
}

// "--port=PORT         -> ..." gives "--port=port", as the page tags it.
std::set<std::string> UsageLeadingOptions(const std::string& usage) {
  std::set<std::string> options;
  for (const std::string& line : Lines(usage)) {
    if (!line.starts_with("--") || line.starts_with("--verify") || line.starts_with("--sim-"))
      continue;
    std::string option = line.substr(0, line.find(' '));
    std::transform(option.begin(), option.end(), option.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    options.insert(option);
  }
  return options;
}

TEST(DocumentationTest, UsageTextShowsTheLeadingOptionsThatTheManualPageDescribes) {
  ScratchFolder folder;
  const RunResult usage = RunSim(folder.path(), {"-h"});
  const std::string page = ReadWholeFile(kToolPage);
  std::set<std::string> tags;
  for (const std::string& tag : Tags(Lines(page))) tags.insert(tag);
  const std::set<std::string> options = UsageLeadingOptions(usage.out);
  std::set<std::string> table;
  for (const cli::LeadingOption& option : cli::LeadingOptionTable()) {
    if (std::string(option.name) == "--verify") continue;  // a command's form on the page
    std::string form = cli::UsageFormOf(option);
    std::transform(form.begin(), form.end(), form.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    table.insert(form);
  }
  EXPECT_EQ(options, table);
  const std::string synopsis = PlainText(Section(page, "SYNOPSIS"));
  for (const cli::LeadingOption& option : cli::LeadingOptionTable()) {
    EXPECT_NE(synopsis.find(std::string("[") + option.name), std::string::npos)
        << option.name << " is not in the synopsis";
  }
  for (const std::string& option : options) {
    EXPECT_TRUE(tags.contains(option)) << option << " is no entry of ombrel(1)";
  }
  EXPECT_NE(usage.out.find("man ombrel "), std::string::npos);
  EXPECT_NE(usage.out.find("--sim-help "), std::string::npos);
}

TEST(DocumentationTest, ManualPageListsEveryExitStatus) {
  const std::vector<std::string> tags = Tags(Section(ReadWholeFile(kToolPage), "\"EXIT STATUS\""));
  EXPECT_EQ(tags, (std::vector<std::string>{"0", "1", "2", "3", "128 + N"}));
}

TEST(DocumentationTest, SimHelpAndManualPageNameTheSameOptions) {
  const std::set<std::string> options = OptionsIn(sim::SimHelpText());
  EXPECT_TRUE(options.contains("--sim-fault"));
  EXPECT_EQ(OptionsIn(Unescaped(ReadWholeFile(kSimPage))), options);
}

// The entries between `--sim-fault=spec` and the end of its indented list.
std::vector<std::string> PageFaults(const std::string& page) {
  const std::vector<std::string> lines = Lines(page);
  auto first = std::find(lines.begin(), lines.end(), ".BI \\-\\-sim\\-fault= spec");
  first = std::find(first, lines.end(), ".RS");
  const auto last = std::find(first, lines.end(), ".RE");
  return Tags(std::vector<std::string>(first, last));
}

TEST(DocumentationTest, ManualPageFaultListIsTheFaultTable) {
  const std::string help = sim::SimHelpText();
  std::vector<std::string> table;
  for (const sim::FaultKind& fault : sim::FaultTable()) {
    const std::string usage =
        std::string(fault.name) + (fault.form ? "=" : "") + (fault.form ? fault.form : "");
    table.push_back(usage);
    EXPECT_NE(help.find("  " + usage + "  "), std::string::npos) << usage << " not in --sim-help";
  }
  EXPECT_EQ(PageFaults(ReadWholeFile(kSimPage)), table);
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
      PnpRows(ReadWholeFile(kSimPage), std::regex("\n([0-9a-f]{2})\t([0-9]+)\t([0-9]+)\t([0-9]+)"));
  ASSERT_GE(help.size(), 5u);
  EXPECT_EQ(page, help);
  bool default7c = false, nineteenBits = false;
  for (const PnpRow& row : help) {
    SCOPED_TRACE(row.pnp);
    const link::ModuleGeometry geometry = link::GeometryFromPnp(static_cast<uint8_t>(row.pnp));
    EXPECT_EQ(row.dataWidth, geometry.dataWidth);
    EXPECT_EQ(row.addressWidth, geometry.addressWidth);
    EXPECT_EQ(row.wordCount, geometry.wordCount);
    default7c |= row.pnp == 0x7c;
    nineteenBits |= row.pnp == 0x9c;
  }
  EXPECT_TRUE(default7c);
  EXPECT_TRUE(nineteenBits);
}

// The fixed words of a verdict line: what is left between its numbers (hex
// or decimal, with at least one digit) and its march element "(up: r0,w1)".
std::vector<std::string> FixedWords(const std::string& given) {
  // A faulty word's mask may be all letters (bits:ff): a number all the same.
  const std::string verdict = std::regex_replace(given, std::regex("bits:[0-9a-f]+"), "bits:1");
  std::vector<std::string> words;
  const std::regex variable(R"(\b[0-9a-f]*[0-9][0-9a-f]*\b|\([a-z]+: [rw01,]+\))");
  for (std::sregex_token_iterator it(verdict.begin(), verdict.end(), variable, -1), end; it != end;
       ++it) {
    std::string piece = std::regex_replace(it->str(), std::regex(" +"), " ");
    piece = std::regex_replace(piece, std::regex("^ | $"), "");
    if (std::regex_search(piece, std::regex("[a-zA-Z]{2}"))) words.push_back(piece);
  }
  return words;
}

// Boards that between them make -d print every verdict a simulated fault
// can cause; ExplainAliases adds those that need reads no fault gives.
struct FaultyBoard {
  const char* name;
  const char* pnp;
  std::vector<std::string> faults;
  size_t oneAt = 0;  // when not 0, the word there holds 01 before the run, all others 00
};

std::vector<std::string> VerdictLines(const FaultyBoard& board, const ScratchFolder& folder) {
  std::vector<std::string> arguments = {std::string("--sim-pnp=") + board.pnp};
  if (board.oneAt != 0) {
    std::string image(4096, '\0');
    image[board.oneAt] = '\x01';
    WriteWholeFile(folder.File("sram.bin"), image);
    arguments.push_back("--sim-sram=" + folder.File("sram.bin"));
  } else {
    arguments.push_back("--sim-sram=none");
  }
  for (const std::string& fault : board.faults) arguments.push_back("--sim-fault=" + fault);
  arguments.push_back("-d");
  const std::string out = RunSim(folder.path(), arguments).out;
  const size_t steps = out.find("Testing the shift register");
  EXPECT_NE(steps, std::string::npos) << out;
  std::vector<std::string> lines;
  for (const std::string& line : Lines(steps == std::string::npos ? "" : out.substr(steps))) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> UnusualAliasVerdicts() {
  // 2^0 and 2^1 alias each other but not word 0 (an OR short), and 2^2
  // aliases both, which fits no model.
  diag::AliasMatrix aliased(5, std::vector<bool>(5, false));
  for (auto [a, b] : {std::pair{1, 2}, {1, 3}, {2, 3}}) aliased[a][b] = aliased[b][a] = true;
  std::vector<std::string> lines;
  for (const std::string& verdict : diag::VerdictLines(
           diag::ExplainAliases(aliased, 4, [](int, int) { return false; }).records)) {
    lines.push_back(verdict.substr(0, verdict.size() - 1));
  }
  return lines;
}

TEST(DocumentationTest, ManualPageExplainsEveryVerdictOfTheDiagnostic) {
  std::vector<std::string> cells = {"cell=403:6:0", "transition=10:0:up", "transition=201:1:down",
                                    "coupling=300:1:20:0"};
  // More than ten faulty words.
  for (const char* word : {"700", "701", "702", "703", "704", "705", "706", "707", "708", "709"}) {
    cells.push_back(std::string("cell=") + word + ":5:1");
  }
  const FaultyBoard boards[] = {
      {"healthy", "21", {}},
      {"no data line works", "21", {"bit=0:1"}},
      {"one word", "04", {"bit=3:1"}},
      {"lines",
       "64",
       {"data-short=0:6", "data-short=2:5", "bit=2:1", "bit=3:0", "address=7",
        "address-short=4:9"}},
      {"cells", "64", cells, 0x10},
      {"an address line behind dead probed words", "7c", {"word=40:33", "word=7fbf:33"}},
      {"a data line behind a dead word of two", "0c", {"data-short=1:7", "word=1:25"}},
      {"one faulty word", "21", {"coupling-to=3:0:up:5:0:1"}},
      {"a scan chain stuck", "21", {"chain-stuck=1"}},
      {"a longer scan chain", "21", {"chain=2"}},
      {"a shorter scan chain", "21", {"chain=-1"}},
      {"a scan chain that answers noise", "21", {"chain-noise"}},
  };
  const std::string page = PlainText(Section(ReadWholeFile(kToolPage), "DIAGNOSTIC"));
  ScratchFolder folder;
  std::set<std::string> verdicts;
  for (const FaultyBoard& board : boards) {
    SCOPED_TRACE(board.name);
    for (const std::string& line : VerdictLines(board, folder)) verdicts.insert(line);
  }
  for (const std::string& line : UnusualAliasVerdicts()) verdicts.insert(line);
  EXPECT_TRUE(verdicts.contains("Addresses 1 and 4 reach the same word"));
  EXPECT_TRUE(verdicts.contains("and 4 more"));
  for (const std::string& verdict : verdicts) {
    SCOPED_TRACE(verdict);
    for (const std::string& words : FixedWords(verdict)) {
      EXPECT_NE(page.find(words), std::string::npos) << "\"" << words << "\" is not in ombrel(1)";
    }
  }
}

// GitHub's anchor of a heading: lower case, spaces to hyphens, and no
// punctuation but hyphens and underscores.
std::string Anchor(const std::string& heading) {
  std::string anchor;
  for (char c : heading) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
      anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

struct MarkdownPage {
  std::set<std::string> anchors;
  std::vector<std::string> links;  // relative ones: "docs/commands.md#exit-status", "#set-up"
};

// Headings and links outside fenced code blocks.
MarkdownPage ReadMarkdown(const std::filesystem::path& path) {
  MarkdownPage page;
  const std::regex heading("^#+ (.*)$");
  const std::regex link(R"(\]\(([^)\s]+)\))");
  bool code = false;
  for (const std::string& line : Lines(ReadWholeFile(path.string()))) {
    if (line.starts_with("```")) code = !code;
    if (code) continue;
    std::smatch match;
    if (std::regex_match(line, match, heading)) page.anchors.insert(Anchor(match[1]));
    for (auto it = std::sregex_iterator(line.begin(), line.end(), link);
         it != std::sregex_iterator(); ++it) {
      const std::string target = (*it)[1];
      if (target.find("://") == std::string::npos) page.links.push_back(target);
    }
  }
  return page;
}

TEST(DocumentationTest, LinksLeadToFilesAndHeadings) {
  std::vector<std::filesystem::path> pages = {OMBREL_SOURCE_DIR "/README.md"};
  for (const auto& entry : std::filesystem::directory_iterator(OMBREL_SOURCE_DIR "/docs")) {
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  }
  ASSERT_GE(pages.size(), 2u);
  for (const std::filesystem::path& path : pages) {
    SCOPED_TRACE(path.filename().string());
    for (const std::string& link : ReadMarkdown(path).links) {
      SCOPED_TRACE(link);
      const size_t hash = link.find('#');
      const std::string file = link.substr(0, hash);
      const std::filesystem::path target = file.empty() ? path : path.parent_path() / file;
      ASSERT_TRUE(std::filesystem::exists(target)) << "no such file";
      if (hash == std::string::npos) continue;
      EXPECT_TRUE(ReadMarkdown(target).anchors.contains(link.substr(hash + 1)))
          << "no such heading";
    }
  }
}

// The parallel port's connector pin of each register bit the adapter carries.
int ConnectorPinOfDataBit(int bit) {
  return bit + 2;  // D0-D7 on pins 2-9
}
int ConnectorPinOfStatusBit(int bit) {
  switch (bit) {
    case 3:
      return 15;  // error
    case 4:
      return 13;  // select
    case 5:
      return 12;  // paper end
    case 6:
      return 10;  // acknowledge
    default:
      return 0;
  }
}

// Connector pin to low pin, as ftdi_wiring.h wires them.
std::map<int, int> WiringInCode() {
  std::map<int, int> wiring;
  for (const auto& line : port::ftdi::wiring_detail::kDataLines) {
    wiring[ConnectorPinOfDataBit(line.registerBit)] = line.pin;
  }
  for (const auto& line : port::ftdi::wiring_detail::kStatusLines) {
    wiring[ConnectorPinOfStatusBit(line.registerBit)] = line.pin;
  }
  return wiring;
}

// The rows "7 ... ADBUS0 ... DBUS0" of a wiring table: connector pin to the
// low pin each of the two chip columns names; a row that names no chip
// pin, or two that disagree, is a row of its own (-1).
std::map<int, int> WiringInRows(const std::vector<std::string>& lines, const std::regex& row) {
  std::map<int, int> wiring;
  for (const std::string& line : lines) {
    std::smatch match;
    if (!std::regex_search(line, match, row)) continue;
    const int pin = std::stoi(match[1]);
    const int h = std::stoi(match[2]);
    const int r = std::stoi(match[3]);
    EXPECT_FALSE(wiring.contains(pin)) << "connector pin " << pin << " has two rows";
    wiring[pin] = h == r ? h : -1;
  }
  return wiring;
}

// One wiring everywhere: the manual's table and docs/real-ports.md's are
// those of ftdi_wiring.h, every line and no other, with D0-D3 on the
// ACBUS pins HighPinsForData gives them.
TEST(DocumentationTest, AdapterWiringTablesAreTheCodes) {
  static_assert(port::ftdi::HighPinsForData(0x0F) == 0x0F, "D0-D3 on ACBUS0-3");
  const std::map<int, int> code = WiringInCode();
  ASSERT_EQ(code.size(), 8u);
  const std::vector<std::string> manual = Section(ReadWholeFile(kToolPage), "\"FTDI ADAPTERS\"");
  ASSERT_FALSE(manual.empty());
  EXPECT_EQ(WiringInRows(manual, std::regex(R"(^(\d+)\t[^\t]+\tADBUS(\d) \([^\t]+\tDBUS(\d)$)")),
            code)
      << "ombrel(1)";
  EXPECT_TRUE(std::ranges::find(manual, "2\\-5\tD0\\-D3\tACBUS0\\-3\tnone") != manual.end())
      << "ombrel(1): D0-D3 on ACBUS0-3";
  const std::vector<std::string> guide =
      Lines(ReadWholeFile(OMBREL_SOURCE_DIR "/docs/real-ports.md"));
  EXPECT_EQ(WiringInRows(guide, std::regex(R"(^\| (\d+) \| [^|]+ \| ADBUS(\d) / DBUS(\d) \|)")),
            code)
      << "docs/real-ports.md";
  EXPECT_TRUE(std::ranges::any_of(guide, [](const std::string& line) {
    return line.starts_with("| 2-5 | D0-D3, the preserved nibble | ACBUS0-3 (BCBUS0-3);");
  })) << "docs/real-ports.md: D0-D3 on ACBUS0-3";
}

// CI runs the README's test command as it stands, so what it proves is what
// a reader runs.
TEST(DocumentationTest, ReadmeTestCommandIsTheOneCiRuns) {
  const std::string readme = ReadWholeFile(OMBREL_SOURCE_DIR "/README.md");
  std::string command;
  for (const std::string& line : Lines(ReadWholeFile(OMBREL_SOURCE_DIR "/.ci/run"))) {
    if (line.find("&& ctest --test-dir build ") != std::string::npos) command = line;
  }
  ASSERT_FALSE(command.empty()) << ".ci/run runs no ctest in build/";
  EXPECT_NE(readme.find("```sh\n" + command + "\n```"), std::string::npos) << command;
}

}  // namespace
}  // namespace ombrel::test
