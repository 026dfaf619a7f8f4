// Reports as the tests read them: parsed, and checked against the schema.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace ombrel::test {

// The validator's status when Python's jsonschema is missing.
inline constexpr int kCheckerMissing = 77;

// Checks the report at `path` against docs/report.schema.json with Python's
// jsonschema. Where that is missing the check passes, unless
// OMBREL_REQUIRE_JSONSCHEMA is set (as in CI); one test says it was skipped.
void ExpectValidReport(const std::string& path);
bool SchemaCheckerMissing();

// The report at `path`, checked against the schema.
nlohmann::ordered_json ReadReport(const std::string& path);

// What standard error said, as the report's exit.message gives it: each
// line without its "ombrel: ", one a line; null for nothing.
nlohmann::ordered_json MessageOf(const std::string& err);

// The report at `path` of a run refused before it touched the port: its
// status, the message that standard error gave, the command it names
// (nullptr: none), no port and no module.
void ExpectRefusalReport(const std::string& path, const char* command, const std::string& err,
                         int status);

}  // namespace ombrel::test
