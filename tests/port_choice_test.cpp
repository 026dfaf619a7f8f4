// Finding the real port: the proc tree, the named-base rule, and the reason
// each way to the port gives when it cannot be had.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "port/linux/direct_port.h"
#include "port/linux/parallel_port_list.h"
#include "port/linux/ppdev_device.h"
#include "port/linux/ppdev_port.h"
#include "port/named_base.h"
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

// A proc tree with two ports, as a PC with a PCI card beside its own port
// shows it: the base of each device, and the rule for each base a user may
// name.
TEST(NamedBaseTest, DirectAccessGoesOnlyWhereTheSystemListsAPortOrToAStandardBase) {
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
  // Windows's LPT names, in any case; a port listed without a range gives -1.
  const std::vector<port::ParallelPortEntry> lptPorts{{"LPT1", 0x378}, {"LPT2", -1}};
  EXPECT_EQ(port::BaseOfPortNamed(lptPorts, "LPT1"), 0x378);
  EXPECT_EQ(port::BaseOfPortNamed(lptPorts, "lpt1"), 0x378);
  EXPECT_EQ(port::BaseOfPortNamed(lptPorts, "LPT2"), -1);
  EXPECT_EQ(port::BaseOfPortNamed(lptPorts, "LPT3"), std::nullopt);
  EXPECT_EQ(port::BaseOfPortNamed(lptPorts, "LPT"), std::nullopt);
  const std::vector<port::ParallelPortEntry> none;
  struct Case {
    uint32_t base;
    const std::vector<port::ParallelPortEntry>& ports;
    port::BaseRule rule;
  } cases[] = {
      {0xd010, twoPorts, port::BaseRule::kAllowed},  {0x378, twoPorts, port::BaseRule::kAllowed},
      {0x278, twoPorts, port::BaseRule::kNotListed}, {0x3bc, twoPorts, port::BaseRule::kNotListed},
      {0x378, none, port::BaseRule::kAllowed},       {0x278, none, port::BaseRule::kAllowed},
      {0x3bc, none, port::BaseRule::kAllowed},       {0xd010, none, port::BaseRule::kNotStandard},
      {0x379, none, port::BaseRule::kNotStandard},   {0x80, none, port::BaseRule::kNotStandard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    SCOPED_TRACE(c.ports.size());
    EXPECT_EQ(port::RuleForNamedBase(c.base, c.ports), c.rule);
  }
}

TEST(PortReasonTest, DirectAccessSaysWhatStandsInTheWay) {
  struct Case {
    const char* name;
    uint32_t base;
    port::BaseRule rule;
    bool built;
    int error;
    const char* lockdown;
    std::string reason;
  } cases[] = {
      {"not root", 0x378, port::BaseRule::kAllowed, true, EPERM, "",
       "direct port access to 0x378 needs root or CAP_SYS_RAWIO"},
      {"lockdown", 0x378, port::BaseRule::kAllowed, true, EPERM,
       "none [integrity] confidentiality\n",
       "direct port access to 0x378 needs root or CAP_SYS_RAWIO, and the kernel's lockdown "
       "forbids it even for root"},
      {"no lockdown", 0x278, port::BaseRule::kAllowed, true, EACCES,
       "[none] integrity confidentiality\n",
       "direct port access to 0x278 needs root or CAP_SYS_RAWIO"},
      {"no ioperm", 0x378, port::BaseRule::kAllowed, true, ENOSYS, "",
       "direct port access is not available on this kernel (ioperm: Function not implemented)"},
      {"other error", 0x378, port::BaseRule::kAllowed, true, EINVAL, "",
       "direct port access failed (ioperm: Invalid argument)"},
      {"not x86", 0x378, port::BaseRule::kAllowed, false, ENOSYS, "",
       "direct port access is not available on this architecture"},
      {"not listed", 0x3bc, port::BaseRule::kNotListed, true, 0, "",
       "direct port access is refused at a base the kernel does not list as a parallel port"},
      {"not standard", 0xd010, port::BaseRule::kNotStandard, true, 0, "",
       "direct port access is refused at 0xd010: with no parallel-port driver loaded it is "
       "allowed only at 0x378, 0x278 and 0x3bc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(port::DirectAccessReason(c.base, c.rule, c.built, c.error, c.lockdown), c.reason);
  }
}

TEST(PortReasonTest, DeviceOfABaseSaysWhatWasFoundAndWhatToDo) {
  const std::vector<port::ParallelPortEntry> at278 = {{"parport0", 0x278}};
  EXPECT_EQ(port::MissingDeviceReason(0x378, at278, false),
            "no /dev/parportN has base 0x378 (parallel ports the kernel lists: parport0 at "
            "0x278); the kernel modules parport_pc and ppdev provide it: sudo modprobe parport_pc "
            "&& sudo modprobe ppdev");
  // A named base while ports are listed: the drivers are loaded already.
  EXPECT_EQ(port::MissingDeviceReason(0x3bc, at278, true),
            "no /dev/parportN has base 0x3bc (parallel ports the kernel lists: parport0 at 0x278)");
  EXPECT_EQ(port::MissingDeviceReason(0xd010, {}, true),
            "no /dev/parportN has base 0xd010 (parallel ports the kernel lists: none); the kernel "
            "modules parport_pc and ppdev provide it: sudo modprobe parport_pc && sudo modprobe "
            "ppdev");
  struct Case {
    int error;
    const char* group;
    std::string reason;
  } cases[] = {
      {EACCES, "lp",
       "cannot open /dev/parport0: Permission denied; it belongs to group lp: join it with 'sudo "
       "usermod -aG lp \"$USER\"' and log in again"},
      {EPERM, "",
       "cannot open /dev/parport0: Operation not permitted; it belongs to group lp: join it with "
       "'sudo usermod -aG lp \"$USER\"' and log in again"},
      {EACCES, "1234",
       "cannot open /dev/parport0: Permission denied; it belongs to group 1234: join it with "
       "'sudo usermod -aG 1234 \"$USER\"' and log in again"},
      {EBUSY, "lp",
       "cannot claim /dev/parport0: Device or resource busy; another program holds the port "
       "exclusively"},
      {ENODEV, "lp", "cannot use /dev/parport0: No such device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(port::DeviceReason("/dev/parport0", c.error, c.group), c.reason);
  }
}

TEST(PortReasonTest, NamedDeviceSaysWhyItIsNoParallelPort) {
  struct Case {
    const char* device;
    std::string notPpdev;
    int error;
    std::string reason;
  } cases[] = {
      {"/etc/passwd", "a regular file", 0,
       "not a parallel-port device (a regular file); the ppdev devices are listed by ls "
       "/dev/parport*"},
      {"/dev/null", port::NotPpdevReason(S_IFCHR | 0666, 1), 0,
       "not a parallel-port device (a character device of major 1, where ppdev's have 99); the "
       "ppdev devices are listed by ls /dev/parport*"},
      {"/dev/parport9", "", ENOENT,
       "cannot open /dev/parport9: No such file or directory; the ppdev devices are listed by ls "
       "/dev/parport*"},
      {"/dev/parport1", "", EACCES,
       "cannot open /dev/parport1: Permission denied; it belongs to group lp: join it with 'sudo "
       "usermod -aG lp \"$USER\"' and log in again"},
      {"/dev/parport1", "", ENXIO, "cannot use /dev/parport1: No such device or address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(port::NamedDeviceReason(c.device, c.notPpdev, c.error, "lp"), c.reason);
  }
}

TEST(PortReasonTest, OnlyPpdevCharacterDevicesAreParallelPorts) {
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

TEST(PortReasonTest, LockdownCountsOnlyWhenAModeOtherThanNoneIsSelected) {
  EXPECT_TRUE(port::LockdownActive("none [integrity] confidentiality\n"));
  EXPECT_TRUE(port::LockdownActive("none integrity [confidentiality]\n"));
  EXPECT_FALSE(port::LockdownActive("[none] integrity confidentiality\n"));
  EXPECT_FALSE(port::LockdownActive(""));
}

}  // namespace
}  // namespace ombrel::test
