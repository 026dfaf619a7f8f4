// The bash completion, driven as bash drives it: COMP_WORDS and COMP_CWORD
// set, then the function registered for the command called.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "cli/leading_options.h"
#include "sim/fault_table.h"
#include "sim_runner.h"

namespace ombrel::test {
namespace {

std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What the completion offers for `words`, the last of them being completed,
// in the scratch folder's "files", with the built programs first on the path.
std::set<std::string> Offered(const ScratchFolder& scratch, const std::vector<std::string>& words) {
  const std::string folder = scratch.File("files");
  std::string array;
  for (const std::string& word : words) array += " " + Quoted(word);
  const std::string script =
      "source " + Quoted(OMBREL_SOURCE_DIR "/completion/ombrel.bash") + " || exit 1\n" +
      "PATH=" + Quoted(OMBREL_TOOL_DIR) + ":$PATH\n" + "cd " + Quoted(folder) + " || exit 1\n" +
      "COMP_WORDS=(" + array + ")\n" + "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n" +
      "registered=$(complete -p \"${COMP_WORDS[0]}\") || exit 1\n" +
      "function=$(set -- $registered; while (($# > 2)); do shift; done; echo $1)\n" +
      "\"$function\" \"${COMP_WORDS[0]}\" \"${COMP_WORDS[COMP_CWORD]}\" "
      "\"${COMP_WORDS[COMP_CWORD-1]}\"\n" +
      "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  const std::string scriptPath = scratch.File("complete.sh");
  WriteWholeFile(scriptPath, script);
  FILE* bash = popen(("bash " + Quoted(scriptPath)).c_str(), "r");
  std::set<std::string> offered;
  if (bash == nullptr) return offered;
  std::stringstream text;
  char buffer[4096];
  for (size_t count; (count = fread(buffer, 1, sizeof buffer, bash)) > 0;)
    text.write(buffer, count);
  const int status = pclose(bash);
  EXPECT_EQ(status, 0) << script;
  for (std::string line; std::getline(text, line);) {
    if (!line.empty()) offered.insert(line);
  }
  return offered;
}

const std::set<std::string> kToolOptions = {"-c", "-h", "-v", "-s", "-t",     "-d",       "-o",
                                            "-r", "-w", "-p", "-m", "--help", "--version"};
// The leading options as the table has them: "--port=" for a value.
std::set<std::string> LeadingOptions() {
  std::set<std::string> names;
  for (const cli::LeadingOption& option : cli::LeadingOptionTable()) {
    names.insert(std::string(option.name) + (option.valueName != nullptr ? "=" : ""));
  }
  return names;
}
const std::set<std::string> kLeading = LeadingOptions();
const std::set<std::string> kSimOptions = {
    "--sim-pnp=",  "--sim-data=",    "--sim-outputs=", "--sim-log=",     "--sim-vcd=",
    "--sim-sram=", "--sim-adapter=", "--sim-eeprom=",  "--sim-usb-log=", "--sim-fault=",
    "--sim-help",  "--sim-gpio",     "--sim-gpio="};
// Every fault of the simulator's table: "name=" when it takes a value.
std::set<std::string> AllFaults() {
  std::set<std::string> names;
  for (const sim::FaultKind& fault : sim::FaultTable()) {
    names.insert(std::string(fault.name) + (fault.form != nullptr ? "=" : ""));
  }
  return names;
}
const std::set<std::string> kFaults = AllFaults();

std::set<std::string> Union(std::set<std::string> a, const std::set<std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

struct CompletionCase {
  const char* name;
  std::vector<std::string> words;  // as bash splits them: at = and : too
  std::set<std::string> offered;
};

// Files in the scratch folder: out.bin, other.txt, notes.txt and data/.
const CompletionCase kCases[] = {
    {"the tool's options first", {"ombrel", ""}, Union(kToolOptions, kLeading)},
    {"the option after a port",
     {"ombrel", "--port", "=", "0x278", "-"},
     Union(kToolOptions, {"--format=", "--report=", "--fail-map=", "--verify", "--strict"})},
    {"the option after a port and a format",
     {"ombrel", "--format", "=", "ihex", "--port", "=", "0x278", "-"},
     Union(kToolOptions, {"--report=", "--fail-map=", "--verify", "--strict"})},
    {"the option after a port, a format and --verify",
     {"ombrel", "--port", "=", "0x278", "--verify", "--format", "=", "mem", "-"},
     Union(kToolOptions, {"--report=", "--fail-map=", "--strict"})},
    {"the option after every leading option",
     {"ombrel", "--port", "=", "0x278", "--verify", "--format", "=", "mem", "--report", "=",
      "r.json", "--strict", "--fail-map", "=", "m.png", "-"},
     kToolOptions},
    {"the FTDI adapter", {"ombrel", "--port", "=", "f"}, {"ftdi"}},
    {"the GPIO chip of a Raspberry Pi's header", {"ombrel", "--port", "=", "g"}, {"gpio"}},
    {"the emulated GPIO lines",
     {"ombrel-sim", "--sim-gpio", "=", "17"},
     {"17,27,22,23,24,25,5,6", "17,27,22,23,24,25,5,6,12,13,16,26"}},
    {"a report file", {"ombrel", "--report", "=", "o"}, {"out.bin", "other.txt"}},
    {"a fail map file", {"ombrel", "--verify", "--fail-map", "=", "n"}, {"notes.txt"}},
    {"--port after --verify", {"ombrel", "--verify", "--p"}, {"--port="}},
    {"formats", {"ombrel", "--format", "=", ""}, {"bin", "ihex", "srec", "mem"}},
    {"files after --verify and an option",
     {"ombrel", "--verify", "-w", "-o"},
     {"-out.bin", "-other.txt"}},
    {"files after a format and an option",
     {"ombrel", "--format", "=", "mem", "-r", "1-2", "-o"},
     {"-out.bin", "-other.txt"}},
    {"files after a port and an option",
     {"ombrel", "--port", "=", "0x278", "-r", "1-2", "-o"},
     {"-out.bin", "-other.txt"}},
    {"an option's own name", {"ombrel", "-r"}, {"-r"}},
    {"files after a dash, dash kept", {"ombrel", "-r", "0-3", "-o"}, {"-out.bin", "-other.txt"}},
    {"folders end in a slash",
     {"ombrel", "-w", "-"},
     {"-out.bin", "-other.txt", "-notes.txt", "-data/"}},
    {"no files without a dash", {"ombrel", "-w", "0-3", "o"}, {}},
    {"nothing after an address", {"ombrel", "-r", "8"}, {}},
    {"simulator options", {"ombrel-sim", "--sim-f"}, {"--sim-fault="}},
    {"simulator and tool options",
     {"ombrel-sim", "-"},
     Union(Union(kSimOptions, kToolOptions), kLeading)},
    {"fault names", {"ombrel-sim", "--sim-fault", "=", ""}, kFaults},
    {"fault names by prefix",
     {"ombrel-sim", "--sim-fault", "=", "chain"},
     {"chain-noise", "chain-stuck=", "chain="}},
    {"the SRAM file or none", {"ombrel-sim", "--sim-sram", "=", "n"}, {"none", "notes.txt"}},
    {"a log file", {"ombrel-sim", "--sim-log", "=", "o"}, {"out.bin", "other.txt"}},
    {"a USB log file", {"ombrel-sim", "--sim-usb-log", "=", "o"}, {"out.bin", "other.txt"}},
    {"the emulated adapters",
     {"ombrel-sim", "--sim-adapter", "=", "ft2"},
     {"ft232h", "ft2232h", "ft232r", "ft245r"}},
    {"the emulated EEPROM's modes",
     {"ombrel-sim", "--sim-eeprom", "=", ""},
     {"uart", "blank", "245-fifo", "cpu-fifo", "fast-serial", "ft1248"}},
    {"after a simulator option", {"ombrel-sim", "--sim-pnp", "=", "9c", "-r"}, {"-r"}},
    {"files after faults with values",
     {"ombrel-sim", "--sim-fault", "=", "word", "=", "5", ":", "ff", "-r", "0-3", "-d"},
     {"-data/"}},
    {"no simulator options for the tool", {"ombrel-sim", "-t", "--sim-f"}, {}},
};

TEST(CompletionTest, OffersOptionsFaultsAndFiles) {
  ScratchFolder folder;
  const std::string files = folder.File("files");
  ASSERT_EQ(mkdir(files.c_str(), 0755), 0);
  for (const char* name : {"out.bin", "other.txt", "notes.txt"})
    WriteWholeFile(files + "/" + name, "");
  ASSERT_EQ(mkdir((files + "/data").c_str(), 0755), 0);
  for (const CompletionCase& test : kCases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(Offered(folder, test.words), test.offered);
  }
}

// Names the shell would split or expand, offered quoted: bash puts a reply
// into the command line as it stands.
struct QuotedCase {
  const char* name;
  std::vector<std::string> words;
  std::string offered;  // the one reply
  std::string file;     // what the reply names once the shell has read it
};

const QuotedCase kQuotedCases[] = {
    {"a space", {"ombrel", "-w", "-my"}, "-my\\ image.bin", "my image.bin"},
    {"a dollar", {"ombrel", "-r", "0-f", "-dump"}, "-dump\\$1.bin", "dump$1.bin"},
    {"a quote", {"ombrel", "-m", "-it"}, "-it\\'s.bin", "it's.bin"},
    {"typed with a backslash", {"ombrel", "-w", "-my\\ i"}, "-my\\ image.bin", "my image.bin"},
    {"typed in quotes", {"ombrel", "-w", "-'my i"}, "-my\\ image.bin", "my image.bin"},
    {"typed in double quotes", {"ombrel", "-w", "-\"dump$"}, "-dump\\$1.bin", "dump$1.bin"},
    {"a folder with a space", {"ombrel", "-w", "-a"}, "-a\\ b/", "a b/"},
    {"after the simulator's =",
     {"ombrel-sim", "--sim-log", "=", "my"},
     "my\\ image.bin",
     "my image.bin"},
};

// What bash makes of `reply` when it reads it as one word.
std::string AsTheShellReadsIt(const std::string& reply) {
  FILE* bash = popen(("bash -c " + Quoted("printf %s " + reply)).c_str(), "r");
  if (bash == nullptr) return {};
  std::string text;
  char buffer[256];
  for (size_t count; (count = fread(buffer, 1, sizeof buffer, bash)) > 0;)
    text.append(buffer, count);
  pclose(bash);
  return text;
}

TEST(CompletionTest, QuotesTheFileNamesItOffers) {
  ScratchFolder folder;
  const std::string files = folder.File("files");
  ASSERT_EQ(mkdir(files.c_str(), 0755), 0);
  for (const char* name : {"my image.bin", "dump$1.bin", "it's.bin"}) {
    WriteWholeFile(files + "/" + name, "");
  }
  ASSERT_EQ(mkdir((files + "/a b").c_str(), 0755), 0);
  for (const QuotedCase& test : kQuotedCases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(Offered(folder, test.words), std::set<std::string>{test.offered});
    const std::string dash = test.words[0] == "ombrel" ? "-" : "";
    EXPECT_EQ(AsTheShellReadsIt(test.offered), dash + test.file);
  }
}

}  // namespace
}  // namespace ombrel::test
