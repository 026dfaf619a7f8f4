// The port code that only other platforms build: it refuses, never pretends.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "common/run_failure.h"
#include "port/linux/direct_io.h"
#include "port/real_port.h"

namespace ombrel::test {
namespace {

TEST(PortFallbackTest, NoRealPortOnAPlatformWithoutABackend) {
  try {
    port::OpenRealPort({port::PortRequest::Kind::kDefault, 0x378, "", "", -1, {}});
    FAIL() << "a port was opened";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.status(), kExitFailure);
    EXPECT_EQ(std::string(failure.what()),
              "this build has no parallel-port access for this platform; use ombrel-sim");
  }
}

TEST(PortFallbackTest, NoDirectAccessWithoutIoInstructions) {
  EXPECT_FALSE(port::DirectAccessBuilt());
  EXPECT_EQ(port::RequestDirectAccess(0x378), ENOSYS);
}

}  // namespace
}  // namespace ombrel::test
