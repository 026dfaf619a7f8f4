// The report document made from results handed over directly, for the kinds no run gives yet.
#include "cli/run_report.h"

#include <gtest/gtest.h>

#include "report_check.h"
#include "sim_runner.h"

namespace ombrel::test {
namespace {

using Json = nlohmann::ordered_json;

Json DocumentFile(const cli::RunReport& report, const cli::RunEnd& end, const std::string& path) {
  WriteWholeFile(path, report.Document(end, cli::RunFacts{}));
  return ReadReport(path);
}

TEST(RunReportTest, VerifyAndCompareMismatchesAreRecordsWithTheirFailingBits) {
  ScratchFolder folder;
  cli::RunReport report({"ombrel", "--verify", "-w", "0-f", "55"}, "-w");
  report.Mismatches({"verify", 16, 2, {{7, 0x55, 0x00}, {9, 0x55, 0x57}}});
  report.Mismatches({"compare", 256, 0, {}});
  const Json document = DocumentFile(report, {3, ""}, folder.File("run.json"));
  EXPECT_EQ(document["results"], Json::parse(R"({
      "verify": {"words-compared": 16, "mismatch-count": 2, "mismatches": [
        {"address": 7, "expected": 85, "read": 0, "failing-bits": 85},
        {"address": 9, "expected": 85, "read": 87, "failing-bits": 2}]},
      "compare": {"words-compared": 256, "mismatch-count": 0, "mismatches": []}})"));
  EXPECT_EQ(document["port"], nullptr);
}

TEST(RunReportTest, StatusMeaningsNameEveryEnd) {
  struct Case {
    int status;
    const char* meaning;
    const char* signal;
  };
  const Case cases[] = {{0, "success", ""},
                        {1, "failure", ""},
                        {2, "usage", ""},
                        {3, "test-failed", ""},
                        {130, "interrupted", "Interrupt"},
                        {143, "interrupted", "Terminated"}};
  for (const Case& end : cases) {
    SCOPED_TRACE(end.status);
    std::string signal;
    EXPECT_EQ(cli::StatusMeaning(end.status, signal), end.meaning);
    EXPECT_EQ(signal, end.signal);
  }
}

TEST(RunReportTest, TimestampsAreUtcWithMilliseconds) {
  using namespace std::chrono;
  const sys_days day = year{2026} / December / 21;
  EXPECT_EQ(cli::UtcTimestamp(day + hours{15} + minutes{7} + seconds{9} + milliseconds{45}),
            "2026-12-21T15:07:09.045Z");
  EXPECT_EQ(cli::UtcTimestamp(sys_days{year{1999} / January / 1}), "1999-01-01T00:00:00.000Z");
}

}  // namespace
}  // namespace ombrel::test
