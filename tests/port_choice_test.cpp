// Finding the real port: the proc tree, the choice of access, the messages.
#include "port/port_choice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "port/parallel_port_list.h"
#include "sim_runner.h"

namespace ombrel::testing {
namespace {

TEST(ParallelPortListTest, ReadsBaseAddressesFromAProcTree) {
  ScratchFolder proc;
  const auto port = [&](const std::string& name, const std::string& baseAddr) {
    std::filesystem::create_directories(proc.File(name));
    if (!baseAddr.empty()) WriteWholeFile(proc.File(name + "/base-addr"), baseAddr);
  };
  port("parport10", "632\t-1\n");
  port("parport0", "888\t1912\n");
  port("parport2", "");
  port("default", "");
  port("parportx", "888\n");
  const std::vector<port::ParallelPortEntry> ports = port::ListParallelPorts(proc.path());
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].name, "parport0");
  EXPECT_EQ(ports[0].base, 0x378);
  EXPECT_EQ(ports[1].name, "parport2");
  EXPECT_EQ(ports[1].base, -1);
  EXPECT_EQ(ports[2].name, "parport10");
  EXPECT_EQ(ports[2].base, 0x278);
  EXPECT_EQ(port::DescribePorts(ports),
            "parport0 at 0x378, parport2 at an unknown address, parport10 at 0x278");
  EXPECT_EQ(port::DescribePorts({}), "none");
  EXPECT_TRUE(port::ListParallelPorts(proc.File("missing")).empty());
}

port::PortFindings Found(const std::string& device, int deviceError, int directError) {
  port::PortFindings findings;
  findings.base = 0x378;
  findings.ports = {{"parport0", device.empty() ? 0x278 : 0x378}};
  findings.device = device;
  findings.deviceError = deviceError;
  findings.directBuilt = true;
  findings.directError = directError;
  return findings;
}

TEST(PortChoiceTest, PpdevFirstDirectAccessWhereGranted) {
  struct Case {
    const char* name;
    port::PortFindings findings;
    port::PortAccess access;
  } cases[] = {
      {"ppdev, no root", Found("/dev/parport0", 0, EPERM), port::PortAccess::kPpdev},
      {"ppdev and root", Found("/dev/parport0", 0, 0), port::PortAccess::kDirectWithClaim},
      {"root, no ppdev", Found("", 0, 0), port::PortAccess::kDirect},
      {"root, device busy", Found("/dev/parport0", EBUSY, 0), port::PortAccess::kDirect},
      {"nothing", Found("", 0, EPERM), port::PortAccess::kNone},
      {"no permission", Found("/dev/parport0", EACCES, EPERM), port::PortAccess::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(port::ChooseAccess(c.findings), c.access);
  }
  port::PortFindings notX86 = Found("", 0, 0);
  notX86.directBuilt = false;
  EXPECT_EQ(port::ChooseAccess(notX86), port::PortAccess::kNone);
}

TEST(PortChoiceTest, MessagesSayWhatWasFoundAndWhatToDo) {
  port::PortFindings noPermission = Found("/dev/parport0", EACCES, EPERM);
  noPermission.deviceGroup = "lp";
  port::PortFindings lockedDown = Found("", 0, EPERM);
  lockedDown.lockdown = "none [integrity] confidentiality\n";
  port::PortFindings notX86 = Found("", 0, ENOSYS);
  notX86.directBuilt = false;
  struct Case {
    const char* name;
    port::PortFindings findings;
    std::vector<std::string> phrases;
  } cases[] = {
      {"no port",
       Found("", 0, EPERM),
       {"no /dev/parportN has base 0x378", "parport0 at 0x278", "parport_pc", "ppdev",
        "needs root or CAP_SYS_RAWIO"}},
      {"permission",
       noPermission,
       {"cannot open /dev/parport0: Permission denied", "group lp", "usermod -aG lp"}},
      {"lockdown", lockedDown, {"lockdown forbids it even for root"}},
      {"no ioperm", Found("", 0, ENOSYS), {"not available on this kernel"}},
      {"not x86", notX86, {"not available on this architecture"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = port::UnavailableMessage(c.findings);
    EXPECT_EQ(message.rfind("cannot reach the parallel port at 0x378: ", 0), 0u) << message;
    for (const std::string& phrase : c.phrases) {
      EXPECT_NE(message.find(phrase), std::string::npos) << message;
    }
  }
  EXPECT_FALSE(port::LockdownActive("[none] integrity confidentiality\n"));
  EXPECT_FALSE(port::LockdownActive(""));
}

}  // namespace
}  // namespace ombrel::testing
