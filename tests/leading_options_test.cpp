// The leading options' table read in one pass: any order, each once.
#include "cli/leading_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_failure.h"

namespace ombrel::test {
namespace {

cli::LeadingReading Read(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "ombrel");
  return cli::ReadLeadingOptions(static_cast<int>(arguments.size()), arguments.data());
}

TEST(LeadingOptionsTest, AnyOrderGivesTheSameOptions) {
  const std::vector<std::vector<const char*>> orders = {
      {"--report=r.json", "--port=0x278", "--strict", "--verify", "--format=ihex", "-w"},
      {"--port=0x278", "--verify", "--format=ihex", "--report=r.json", "--strict", "-w"},
      {"--strict", "--format=ihex", "--verify", "--report=r.json", "--port=0x278", "-w"},
  };
  for (const auto& order : orders) {
    SCOPED_TRACE(order[0]);
    const cli::LeadingReading reading = Read(order);
    EXPECT_EQ(reading.firstCommandArgument, 6);
    ASSERT_TRUE(reading.options.port.has_value());
    EXPECT_EQ(reading.options.port->base, 0x278u);
    EXPECT_EQ(reading.options.format, image::ImageFormat::kIhex);
    EXPECT_EQ(reading.options.reportPath, "r.json");
    EXPECT_TRUE(reading.options.verify);
    EXPECT_TRUE(reading.options.strict);
  }
}

TEST(LeadingOptionsTest, TheFirstArgumentThatIsNoneOfThemIsTheCommand) {
  const struct Case {
    std::vector<const char*> arguments;
    int first;
  } cases[] = {
      {{}, 1},
      {{"-t"}, 1},
      {{"--strict"}, 2},
      {{"--ports=0x278", "-o"}, 1},
      {{"--verify=1", "-w"}, 1},
      {{"--help"}, 1},
      {{"--strict", "-r", "--verify"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(Read(c.arguments).firstCommandArgument, c.first);
  }
}

TEST(LeadingOptionsTest, RepeatsAndMissingValuesAreRefused) {
  const struct Case {
    std::vector<const char*> arguments;
    const char* message;
  } cases[] = {
      {{"--strict", "--verify", "--strict", "-w"}, "--strict is given twice; give it once"},
      {{"--verify", "--port=0x278", "--verify", "-w"}, "--verify is given twice; give it once"},
      {{"--format=mem", "--strict", "--format=srec", "-r"},
       "--format is given twice (--format=mem, then --format=srec); give it once"},
      {{"--fail-map=a.png", "--report=r.json", "--fail-map=b.png", "-t"},
       "--fail-map is given twice (--fail-map=a.png, then --fail-map=b.png); give it once"},
      {{"--report", "-t"}, "--report needs a file, as in --report=run.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      Read(c.arguments);
      ADD_FAILURE() << "accepted";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.status(), kExitUsage);
      EXPECT_EQ(std::string(failure.what()), c.message);
    }
  }
}

// The usage text's lines are the table's rows, the arrow in column 21.
TEST(LeadingOptionsTest, EveryRowHasAUsageFormThatNamesIt) {
  for (const cli::LeadingOption& option : cli::LeadingOptionTable()) {
    const std::string form = cli::UsageFormOf(option);
    SCOPED_TRACE(form);
    EXPECT_TRUE(form.starts_with(option.name));
    EXPECT_LT(form.size(), 20u);
    EXPECT_TRUE(cli::IsLeadingOption(option.name));
  }
}

}  // namespace
}  // namespace ombrel::test
