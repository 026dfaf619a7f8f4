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

}  // namespace ombrel::test
