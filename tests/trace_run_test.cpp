// The port trace: a value change dump that a real reader accepts and that
// matches the port log access for access.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "sim_runner.h"

namespace ombrel::test {
namespace {

class TraceRunTest : public testing::Test {
 protected:
  RunResult RunTraced(const std::vector<std::string>& command) {
    std::vector<std::string> arguments = {"--sim-pnp=24", "--sim-sram=none", "--sim-data=a6",
                                          "--sim-vcd=" + Trace(), "--sim-log=" + Log()};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return RunSim(folder.path(), arguments);
  }
  std::string Trace() const { return folder.File("port.vcd"); }
  std::string Log() const { return folder.File("port.log"); }

  ScratchFolder folder;
};

TEST_F(TraceRunTest, DeclaresEveryLineAndMarksEachOperation) {
  ASSERT_EQ(RunTraced({"-w", "5", "a5"}).status, 0);
  const std::string trace = ReadWholeFile(Trace());
  for (const char* name : {"clock", "shift", "execute", "data_out", "nibble0", "nibble3", "ack",
                           "data_in", "output0", "output1"}) {
    EXPECT_NE(trace.find(std::string(" ") + name + " $end"), std::string::npos) << name;
  }
  EXPECT_NE(trace.find("$var string 1 - operation $end"), std::string::npos);
  const size_t identify = trace.find("sIdentifyModule -");
  const size_t write = trace.find("sWriteWordAt -");
  ASSERT_NE(identify, std::string::npos);
  ASSERT_NE(write, std::string::npos);
  EXPECT_LT(identify, write);
  // One time step per access: the last one is the log's length (plus the
  // closing step).
  const LogCounts log = ReadLog(Log());
  EXPECT_NE(trace.find("\n#" + std::to_string(log.lines.size()) + "\n"), std::string::npos);
}

// A run that never opens the port leaves the log and trace empty, not the
// ones of the run before it, and creates neither.
TEST_F(TraceRunTest, RunsThatTouchNoPortLeaveBothFilesEmpty) {
  struct Case {
    const char* name;
    std::vector<std::string> command;
  } cases[] = {
      {"version", {"-v"}},
      {"usage", {"-h"}},
      {"unknown option", {"-x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RunTraced({"-o"}).status, 0);
    ASSERT_NE(ReadWholeFile(Log()), "");
    RunTraced(c.command);
    EXPECT_EQ(ReadWholeFile(Log()), "");
    EXPECT_EQ(ReadWholeFile(Trace()), "");
  }
  std::remove(Log().c_str());
  std::remove(Trace().c_str());
  EXPECT_EQ(RunTraced({"-v"}).status, 0);
  EXPECT_FALSE(FileExists(Log()));
  EXPECT_FALSE(FileExists(Trace()));
}

// The USB log of an emulated adapter alike.
TEST_F(TraceRunTest, RunsThatTouchNoPortLeaveTheUsbLogEmpty) {
  const std::string usbLog = folder.File("usb.log");
  const auto run = [&](const char* command) {
    return RunSim(folder.path(),
                  {"--sim-sram=none", "--sim-adapter=ft232h", "--sim-usb-log=" + usbLog, command});
  };
  ASSERT_EQ(run("-o").status, 0);
  ASSERT_NE(ReadWholeFile(usbLog), "");
  EXPECT_EQ(run("-v").status, 0);
  EXPECT_EQ(ReadWholeFile(usbLog), "");
}

// The bits of a port access that a trace sample shows, in channel order:
// clock, shift, execute, data_out, nibble0-3, ack, data_in, output0, output1.
TEST_F(TraceRunTest, SigrokReadsTheSamplesThatTheLogRecords) {
  if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0) {
    const char* required = std::getenv("OMBREL_REQUIRE_SIGROK");
    if (required != nullptr && std::string(required) == "1") FAIL() << "sigrok-cli is missing";
    GTEST_SKIP() << "sigrok-cli is missing (apt-get install sigrok-cli)";
  }
  ASSERT_EQ(RunTraced({"-w", "5", "a5"}).status, 0);
  const std::string csv = folder.File("samples.csv");
  ASSERT_EQ(std::system(
                ("sigrok-cli -I vcd -i " + Trace() + " -O csv > " + csv + " 2>/dev/null").c_str()),
            0);
  std::vector<std::vector<int>> samples;
  std::istringstream in(ReadWholeFile(csv));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == ';' || line.rfind("META", 0) == 0 ||
        line.rfind("logic", 0) == 0) {
      continue;
    }
    std::vector<int> sample;
    for (char c : line) {
      if (c == '0' || c == '1') sample.push_back(c - '0');
    }
    ASSERT_EQ(sample.size(), 12u) << line;
    samples.push_back(sample);
  }
  const LogCounts log = ReadLog(Log());
  // Sample 0 is the state before the first access, sample k the state after
  // access k.
  ASSERT_EQ(samples.size(), log.lines.size() + 1);
  EXPECT_EQ(samples[0], (std::vector<int>{0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0}));
  for (size_t k = 0; k < log.lines.size(); ++k) {
    SCOPED_TRACE(log.lines[k]);
    char kind = 0;
    unsigned port = 0, value = 0;
    ASSERT_EQ(std::sscanf(log.lines[k].c_str(), "%c %x %x", &kind, &port, &value), 3);
    const std::vector<int>& sample = samples[k + 1];
    if (port == 0x378) {
      const int bits[] = {4, 5, 6, 7, 0, 1, 2, 3};
      for (int i = 0; i < 8; ++i) EXPECT_EQ(sample[i], (value >> bits[i]) & 1) << i;
    } else {
      const int bits[] = {6, 5, 3, 4};
      for (int i = 0; i < 4; ++i) EXPECT_EQ(sample[8 + i], (value >> bits[i]) & 1) << i;
    }
  }
}

}  // namespace
}  // namespace ombrel::test
