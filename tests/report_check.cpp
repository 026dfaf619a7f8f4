// Reports as the tests read them: parsed, and checked against the schema.
#include "report_check.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "sim_runner.h"

namespace ombrel::test {

namespace {

// Its findings go to standard error, unless `quiet`.
int RunValidator(const std::string& path, bool quiet = false) {
  const std::string command = std::string("python3 '") + OMBREL_SOURCE_DIR +
                              "/tests/validate_report.py' '" + OMBREL_SOURCE_DIR +
                              "/docs/report.schema.json' '" + path + "'" +
                              (quiet ? " >/dev/null 2>&1" : "");
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace

bool SchemaCheckerMissing() {
  return std::getenv("OMBREL_REQUIRE_JSONSCHEMA") == nullptr &&
         RunValidator("/dev/null", true) == kCheckerMissing;
}

void ExpectValidReport(const std::string& path) {
  const int status = RunValidator(path);
  // Where the checker is missing, SchemaCheckerIsThere says so once.
  if ((status == kCheckerMissing || status == 127) &&
      std::getenv("OMBREL_REQUIRE_JSONSCHEMA") == nullptr) {
    return;
  }
  EXPECT_EQ(status, 0) << path << " does not match docs/report.schema.json:\n"
                       << ReadWholeFile(path);
}

nlohmann::ordered_json ReadReport(const std::string& path) {
  ExpectValidReport(path);
  return nlohmann::ordered_json::parse(ReadWholeFile(path));
}

nlohmann::ordered_json MessageOf(const std::string& err) {
  std::string message;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(start, end - start);
    if (line.starts_with("ombrel: ")) line.erase(0, 8);
    message += (message.empty() ? "" : "\n") + line;
    start = end + 1;
  }
  return message.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(message);
}

void ExpectRefusalReport(const std::string& path, const char* command, const std::string& err,
                         int status) {
  ASSERT_TRUE(FileExists(path)) << "no report " << path;
  const nlohmann::ordered_json report = ReadReport(path);
  EXPECT_EQ(report["command"],
            command == nullptr ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(command));
  EXPECT_EQ(report["exit"]["status"], status);
  EXPECT_EQ(report["exit"]["message"], MessageOf(err));
  EXPECT_EQ(report["port"], nullptr);
  EXPECT_EQ(report["module"], nullptr);
  EXPECT_EQ(report["port-accesses"], 0);
}

}  // namespace ombrel::test
