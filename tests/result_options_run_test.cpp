// The leading --report and --fail-map options refused, with their messages.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_check.h"
#include "sim_runner.h"

namespace ombrel::test {
namespace {

int FilesIn(const std::string& path) {
  int count = 0;
  if (DIR* folder = opendir(path.c_str())) {
    while (const dirent* entry = readdir(folder)) count += entry->d_name[0] != '.';
    closedir(folder);
  }
  return count;
}

TEST(ResultOptionsRunTest, RefusedOptionsTouchNothing) {
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
    const char* report = nullptr;   // the report once one was read: it gives the refusal
    const char* command = nullptr;  // the command it names
  };
  const Case cases[] = {
      {{"--report", "-t"}, "ombrel: --report needs a file, as in --report=run.json\n"},
      {{"--report=", "-t"}, "ombrel: --report needs a file, as in --report=run.json\n"},
      {{"--fail-map", "-d"}, "ombrel: --fail-map needs a file, as in --fail-map=cells.png\n"},
      {{"--report=a.json", "--report=b.json", "-t"},
       "ombrel: --report is given twice (--report=a.json, then --report=b.json); give it once\n",
       "a.json",
       "-t"},
      {{"--fail-map=a.png", "--report=r.json", "--fail-map=b.png", "-t"},
       "ombrel: --fail-map is given twice (--fail-map=a.png, then --fail-map=b.png); give it "
       "once\n",
       "r.json",
       "-t"},
      {{"--fail-map=cells.txt", "-t"},
       "ombrel: --fail-map=cells.txt: the fail map is a PNG file; give a name ending in .png\n"},
      {{"--report=r.json", "-v"},
       "ombrel: --report is for the commands that talk to the module (-p, -t, -s, -d, -c, -r, "
       "-w, -m, -o), not -v\n",
       "r.json",
       "-v"},
      {{"--report=r.json", "-i"},
       "ombrel: --report is for the commands that talk to the module (-p, -t, -s, -d, -c, -r, "
       "-w, -m, -o), not -i\n",
       "r.json",
       "-i"},
      {{"--fail-map=cells.png", "-c"}, "ombrel: --fail-map is for -t, -s and -d, not -c\n"},
      {{"--fail-map=cells.png", "-r", "0-f"}, "ombrel: --fail-map is for -t, -s and -d, not -r\n"},
      {{"--report=r.json"},
       "ombrel: --report needs a command after it, as in --report=run.json -t\n",
       "r.json"},
      {{"--fail-map=cells.png"},
       "ombrel: --fail-map needs a command after it, as in --fail-map=cells.png -d\n"},
  };
  for (const Case& refused : cases) {
    SCOPED_TRACE(refused.err);
    ScratchFolder folder;
    std::vector<std::string> arguments = {"--sim-sram=none",
                                          "--sim-log=" + folder.File("port.log")};
    arguments.insert(arguments.end(), refused.arguments.begin(), refused.arguments.end());
    const RunResult result = RunSim(folder.path(), arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, refused.err);
    if (refused.report == nullptr) {
      EXPECT_EQ(FilesIn(folder.path()), 0);
      continue;
    }
    EXPECT_EQ(FilesIn(folder.path()), 1);
    ExpectRefusalReport(folder.File(refused.report), refused.command, result.err, 2);
  }
}

// The leading options in any order among themselves: the same run, the same report.
TEST(ResultOptionsRunTest, LeadingOptionsAreTakenInAnyOrder) {
  const std::vector<std::vector<std::string>> orders = {
      {"--report=r.json", "--port=0x278", "--strict", "-p"},
      {"--port=0x278", "--strict", "--report=r.json", "-p"},
      {"--strict", "--report=r.json", "--port=0x278", "-p"},
  };
  std::string firstOut;
  for (const std::vector<std::string>& order : orders) {
    SCOPED_TRACE(order[0]);
    ScratchFolder folder;
    std::vector<std::string> arguments = {"--sim-log=" + folder.File("port.log")};
    arguments.insert(arguments.end(), order.begin(), order.end());
    const RunResult result = RunSim(folder.path(), arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    if (firstOut.empty()) firstOut = result.out;
    EXPECT_EQ(result.out, firstOut);
    EXPECT_NE(result.out.find("has been found"), std::string::npos);
    EXPECT_NE(ReadWholeFile(folder.File("port.log")).find("R 279 "), std::string::npos)
        << "the status register of the port at 0x278";
    EXPECT_TRUE(FileExists(folder.File("r.json")));
  }
}

TEST(ResultOptionsRunTest, UnknownCommandAfterTheOptionsGetsTheUsualLine) {
  ScratchFolder folder;
  const RunResult result = RunSim(folder.path(), {"--report=r.json", "-x"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "ombrel: unknown option '-x'\n");
  EXPECT_EQ(result.out, kUsageText);
  EXPECT_EQ(FilesIn(folder.path()), 1);
  ExpectRefusalReport(folder.File("r.json"), "-x", result.err, 2);
}

}  // namespace
}  // namespace ombrel::test
