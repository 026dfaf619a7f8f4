// The simulator's help, its manual page and the README name the same options and faults.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "sim/sim_options.h"
#include "sim_runner.h"

namespace ombrel::testing {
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

const char* const kFaults[] = {"no-answer", "ack-delay=",   "hang-after=", "bit=",    "word=",
                               "address=",  "chain-stuck=", "chain=",      "data-in="};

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
  EXPECT_EQ(options.size(), 8u);
  EXPECT_EQ(OptionsIn(page), options);
  for (const std::string& option : options) {
    EXPECT_NE(readme.find(option), std::string::npos) << option << " is not in the README";
  }
  for (const char* fault : kFaults) {
    SCOPED_TRACE(fault);
    EXPECT_NE(help.find(fault), std::string::npos);
    // In the page, "name=" is set as bold name and an italic value.
    const std::string bare = std::string(fault).substr(0, std::string(fault).find('='));
    EXPECT_NE(page.find(bare), std::string::npos);
    EXPECT_NE(readme.find("`" + bare), std::string::npos);
  }
}

TEST(DocumentationTest, ManualPageListsEveryCommandAndExitStatus) {
  const std::string page = Unescaped(ReadWholeFile(OMBREL_SOURCE_DIR "/docs/ombrel.1"));
  for (const char* command :
       {".B -t", ".B -s", ".B -c", ".BI \"-r ", ".BI \"-w ", ".B -o", ".B -v", ".B -h"}) {
    EXPECT_NE(page.find(command), std::string::npos) << command;
  }
  for (const char* status : {".B 0\n", ".B 1\n", ".B 2\n", ".B 3\n", "128 + N"}) {
    EXPECT_NE(page.find(status), std::string::npos) << status;
  }
}

}  // namespace
}  // namespace ombrel::testing
