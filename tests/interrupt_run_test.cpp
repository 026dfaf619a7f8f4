// An interrupted run sets the data register back and ends with 128 + the signal.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "sim_runner.h"

namespace ombrel::testing {
namespace {

TEST(InterruptRunTest, SignalInTheMiddleOfACommandRestoresTheDataRegister) {
  for (int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signalNumber);
    ScratchFolder folder;
    // The module stops answering in the middle of the clear; the signal
    // comes while the tool waits out its one-second bound.
    SimProcess run(folder.path(),
                   {"--sim-pnp=44", "--sim-sram=none", "--sim-data=f6",
                    "--sim-fault=hang-after=200", "--sim-log=" + folder.File("port.log"), "-c"});
    for (int i = 0; i < 500 && run.OutSoFar().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(run.pid(), signalNumber);
    const RunResult result = run.Wait();
    EXPECT_EQ(result.status, 128 + signalNumber) << result.err;
    EXPECT_EQ(result.out, "Clearing memory:  writing zeros from 0-ff (hex)\n");
    EXPECT_NE(result.err.find("ombrel: interrupted"), std::string::npos) << result.err;
    const LogCounts log = ReadLog(folder.File("port.log"));
    EXPECT_EQ(log.lines.back(), "W 378 06");
  }
}

}  // namespace
}  // namespace ombrel::testing
