// Finding the real port: the proc tree, the choice of access, the messages.
#include "port/port_choice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "port/linux/parallel_port_list.h"
#include "port/linux/ppdev_device.h"
#include "sim_runner.h"

namespace ombrel::test {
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

// A proc tree with two ports, as a PC with a PCI card beside its own port
// shows it, and the choice for each base a user may name.
TEST(PortChoiceTest, NamedBaseIsReachedDirectlyOnlyWhereTheKernelListsAPort) {
  ScratchFolder proc;
  for (const auto& [name, base] :
       {std::pair{"parport0", "888\t-1\n"}, {"parport1", "53264\t-1\n"}}) {
    std::filesystem::create_directories(proc.File(name));
    WriteWholeFile(proc.File(std::string(name) + "/base-addr"), base);
  }
  const std::vector<port::ParallelPortEntry> twoPorts = port::ListParallelPorts(proc.path());
  ASSERT_EQ(twoPorts.size(), 2u);
  EXPECT_EQ(port::BaseOfDevice(twoPorts, "/dev/parport1"), 0xd010);
  EXPECT_EQ(port::BaseOfDevice(twoPorts, "/dev/parport0"), 0x378);
  EXPECT_EQ(port::BaseOfDevice(twoPorts, "/dev/parport2"), std::nullopt);
  EXPECT_EQ(port::BaseOfDevice(twoPorts, "parport1"), std::nullopt);
  const std::vector<port::ParallelPortEntry> none;
  struct Case {
    uint32_t base;
    const std::vector<port::ParallelPortEntry>& ports;
    port::DirectRule rule;
  } cases[] = {
      {0xd010, twoPorts, port::DirectRule::kAllowed},
      {0x378, twoPorts, port::DirectRule::kAllowed},
      {0x278, twoPorts, port::DirectRule::kNotListed},
      {0x3bc, twoPorts, port::DirectRule::kNotListed},
      {0x378, none, port::DirectRule::kAllowed},
      {0x278, none, port::DirectRule::kAllowed},
      {0x3bc, none, port::DirectRule::kAllowed},
      {0xd010, none, port::DirectRule::kNotStandard},
      {0x379, none, port::DirectRule::kNotStandard},
      {0x80, none, port::DirectRule::kNotStandard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    SCOPED_TRACE(c.ports.size());
    EXPECT_EQ(port::RuleForNamedBase(c.base, c.ports), c.rule);
    port::PortFindings findings = Found("", 0, 0);
    findings.base = c.base;
    findings.ports = c.ports;
    findings.baseNamed = true;
    findings.directRule = c.rule;
    EXPECT_EQ(port::ChooseAccess(findings) == port::PortAccess::kDirect,
              c.rule == port::DirectRule::kAllowed);
  }
}

TEST(PortChoiceTest, RefusedBasesSayWhichBasesTheKernelLists) {
  port::PortFindings notListed = Found("", 0, 0);
  notListed.base = 0x3bc;
  notListed.ports = {{"parport0", 0x378}, {"parport1", 0x278}};
  notListed.baseNamed = true;
  notListed.directRule = port::DirectRule::kNotListed;
  EXPECT_EQ(port::UnavailableMessage(notListed),
            "cannot reach the parallel port at 0x3bc: no /dev/parportN has base 0x3bc (parallel "
            "ports the kernel lists: parport0 at 0x378, parport1 at 0x278); direct port access is "
            "refused at a base the kernel does not list as a parallel port");
  port::PortFindings noDriver = Found("", 0, 0);
  noDriver.base = 0xd010;
  noDriver.ports = {};
  noDriver.baseNamed = true;
  noDriver.directRule = port::DirectRule::kNotStandard;
  EXPECT_EQ(port::UnavailableMessage(noDriver),
            "cannot reach the parallel port at 0xd010: no /dev/parportN has base 0xd010 (parallel "
            "ports the kernel lists: none); the kernel modules parport_pc and ppdev provide it: "
            "sudo modprobe parport_pc && sudo modprobe ppdev; direct port access is refused at "
            "0xd010: with no parallel-port driver loaded it is allowed only at 0x378, 0x278 and "
            "0x3bc");
  // Without a named base the message is the one the tool has always given.
  EXPECT_EQ(port::UnavailableMessage(Found("", 0, EPERM)),
            "cannot reach the parallel port at 0x378: no /dev/parportN has base 0x378 (parallel "
            "ports the kernel lists: parport0 at 0x278); the kernel modules parport_pc and ppdev "
            "provide it: sudo modprobe parport_pc && sudo modprobe ppdev; direct port access to "
            "0x378 needs root or CAP_SYS_RAWIO");
}

TEST(PortChoiceTest, NamedDeviceIsPpdevAloneAndRefusedWithItsName) {
  const auto named = [](const std::string& device, const std::string& notPpdev, int error) {
    port::PortFindings findings = Found("", 0, 0);  // direct access would be granted
    findings.deviceNamed = true;
    findings.device = device;
    findings.notPpdev = notPpdev;
    findings.deviceError = error;
    findings.deviceGroup = "lp";
    return findings;
  };
  EXPECT_EQ(port::ChooseAccess(named("/dev/parport1", "", 0)), port::PortAccess::kPpdev);
  struct Case {
    port::PortFindings findings;
    std::string message;
  } cases[] = {
      {named("/etc/passwd", "a regular file", 0),
       "cannot reach the parallel port /etc/passwd (ppdev): not a parallel-port device (a regular "
       "file); the ppdev devices are listed by ls /dev/parport*"},
      {named("/dev/null", port::NotPpdevReason(S_IFCHR | 0666, 1), 0),
       "cannot reach the parallel port /dev/null (ppdev): not a parallel-port device (a character "
       "device of major 1, where ppdev's have 99); the ppdev devices are listed by ls "
       "/dev/parport*"},
      {named("/dev/parport9", "", ENOENT),
       "cannot reach the parallel port /dev/parport9 (ppdev): cannot open /dev/parport9: No such "
       "file or directory; the ppdev devices are listed by ls /dev/parport*"},
      {named("/dev/parport1", "", EACCES),
       "cannot reach the parallel port /dev/parport1 (ppdev): cannot open /dev/parport1: "
       "Permission denied; it belongs to group lp: join it with 'sudo usermod -aG lp \"$USER\"' "
       "and log in again"},
      {named("/dev/parport1", "", ENXIO),
       "cannot reach the parallel port /dev/parport1 (ppdev): cannot use /dev/parport1: No such "
       "device or address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(port::ChooseAccess(c.findings), port::PortAccess::kNone);
    EXPECT_EQ(port::UnavailableMessage(c.findings), c.message);
  }
}

TEST(PortChoiceTest, OnlyPpdevCharacterDevicesAreParallelPorts) {
  struct Case {
    unsigned mode;
    unsigned major;
    std::string reason;
  } cases[] = {
      {S_IFCHR | 0660, 99, ""},
      {S_IFCHR | 0666, 1, "a character device of major 1, where ppdev's have 99"},
      {S_IFCHR | 0660, 6, "a character device of major 6, where ppdev's have 99"},
      {S_IFREG | 0644, 0, "a regular file"},
      {S_IFDIR | 0755, 0, "a folder"},
      {S_IFBLK | 0660, 99, "a block device"},
      {S_IFIFO | 0644, 0, "not a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(port::NotPpdevReason(c.mode, c.major), c.reason);
  }
}

}  // namespace
}  // namespace ombrel::test
