// The Linux opener on a scratch system: which way to the port each request
// takes, what is asked of the kernel, and the message when no way opens.
#include "port/linux/linux_opener.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/run_failure.h"
#include "port/ftdi/ftdi_adapter_opener.h"
#include "scripted_port.h"
#include "sim_runner.h"

namespace ombrel::test {
namespace {

// The kernel's answer to a request for direct access, and the bases asked.
int iopermAnswer = 0;
std::vector<uint32_t> iopermAsked;

int FakeRequestDirectAccess(uint32_t base) {
  iopermAsked.push_back(base);
  return iopermAnswer;
}

// A proc tree, a device folder, a lock folder and a lockdown file of its
// own, with direct access answered by FakeRequestDirectAccess.
class LinuxOpenerTest : public testing::Test {
 protected:
  LinuxOpenerTest() {
    iopermAnswer = 0;
    iopermAsked.clear();
    for (const char* folder : {"proc", "dev", "lock"}) {
      std::filesystem::create_directories(scratch.File(folder));
    }
    system.procFolder = scratch.File("proc");
    system.deviceFolder = scratch.File("dev");
    system.lockFolder = scratch.File("lock");
    system.lockdownFile = scratch.File("lockdown");
    system.directBuilt = true;
    system.requestDirectAccess = FakeRequestDirectAccess;
  }

  void ListPort(const std::string& name, const std::string& baseAddr) {
    std::filesystem::create_directories(scratch.File("proc/" + name));
    WriteWholeFile(scratch.File("proc/" + name + "/base-addr"), baseAddr);
  }

  // The message of the RunFailure that opening `request` ends with.
  std::string Refusal(const port::PortRequest& request) {
    try {
      port::OpenLinuxPort(request, system);
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.status(), kExitFailure);
      return failure.what();
    }
    ADD_FAILURE() << "a port was opened";
    return "";
  }

  ScratchFolder scratch;
  port::LinuxSystem system;
};

// What the message for a request that names no port ends with.
const std::string kAdapterHint =
    "; an FTDI USB adapter (FT232H, FT2232H or FT232R) wired to the board's connector can stand "
    "in for a parallel port: --port=ftdi (see ombrel(1))";
const port::PortRequest kDefault{port::PortRequest::Kind::kDefault, 0x378, "", "", -1, {}};

port::PortRequest NamedBase(uint32_t base) {
  return {port::PortRequest::Kind::kBase, base, "", "", -1, {}};
}

port::PortRequest NamedDevice(const std::string& device) {
  return {port::PortRequest::Kind::kDevice, 0x378, device, "", -1, {}};
}

// The backends' accesses are never made here: without a real grant an in
// or out instruction would fault.
TEST_F(LinuxOpenerTest, DirectAccessAloneHoldsTheLockFileOfItsBase) {
  const auto backend = port::OpenLinuxPort(kDefault, system);
  EXPECT_EQ(backend->Describe(), "0x378 (direct I/O)");
  EXPECT_EQ(backend->Base(), 0x378u);
  EXPECT_EQ(iopermAsked, std::vector<uint32_t>{0x378});
  EXPECT_TRUE(FileExists(scratch.File("lock/ombrel-0x378.lock")));
}

TEST_F(LinuxOpenerTest, ANamedBaseTheKernelListsIsReachedDirectlyWhenItsDeviceFails) {
  ListPort("parport0", "888\t-1\n");
  ListPort("parport1", "632\t-1\n");
  WriteWholeFile(scratch.File("dev/parport1"), "");  // no ppdev node: claiming it fails
  const auto backend = port::OpenLinuxPort(NamedBase(0x278), system);
  EXPECT_EQ(backend->Describe(), "0x278 (direct I/O)");
  EXPECT_EQ(iopermAsked, std::vector<uint32_t>{0x278});
  EXPECT_TRUE(FileExists(scratch.File("lock/ombrel-0x278.lock")));
}

// A lock that cannot be taken is no reason to try on: the run ends with
// what went wrong with the lock, and no later attempt is made.
TEST_F(LinuxOpenerTest, ALockFileThatCannotBeMadeEndsTheSearchWithItsOwnMessage) {
  system.lockFolder = scratch.File("missing");
  EXPECT_EQ(Refusal(kDefault), "cannot create the lock file " + scratch.File("missing") +
                                   "/ombrel-0x378.lock of 0x378 (direct I/O): No such file or "
                                   "directory");
  EXPECT_EQ(iopermAsked, std::vector<uint32_t>{0x378});
}

TEST_F(LinuxOpenerTest, NoWayOpensAndTheMessageJoinsEachWaysReason) {
  struct Case {
    const char* name;
    port::PortRequest request;
    std::vector<std::pair<std::string, std::string>> listed;
    int ioperm;
    bool built;
    const char* lockdown;
    std::string message;  // "DEV" stands for the scratch device folder
    std::vector<uint32_t> asked;
  } cases[] = {
      {"default, nothing",
       kDefault,
       {{"parport0", "632\t-1\n"}},
       EPERM,
       true,
       "",
       "cannot reach the parallel port at 0x378: no /dev/parportN has base 0x378 (parallel ports "
       "the kernel lists: parport0 at 0x278); the kernel modules parport_pc and ppdev provide "
       "it: sudo modprobe parport_pc && sudo modprobe ppdev; direct port access to 0x378 needs "
       "root or CAP_SYS_RAWIO" +
           kAdapterHint,
       {0x378}},
      {"lockdown",
       kDefault,
       {},
       EPERM,
       true,
       "none [integrity] confidentiality\n",
       "cannot reach the parallel port at 0x378: no /dev/parportN has base 0x378 (parallel ports "
       "the kernel lists: none); the kernel modules parport_pc and ppdev provide it: sudo "
       "modprobe parport_pc && sudo modprobe ppdev; direct port access to 0x378 needs root or "
       "CAP_SYS_RAWIO, and the kernel's lockdown forbids it even for root" +
           kAdapterHint,
       {0x378}},
      {"device not ppdev, not x86",
       kDefault,
       {{"parport0", "888\t-1\n"}},
       ENOSYS,
       false,
       "",
       "cannot reach the parallel port at 0x378: cannot use DEV/parport0: No such device; direct "
       "port access is not available on this architecture" +
           kAdapterHint,
       {0x378}},
      {"device missing, no ioperm",
       kDefault,
       {{"parport3", "888\t-1\n"}},
       ENOSYS,
       true,
       "",
       "cannot reach the parallel port at 0x378: cannot use DEV/parport3: No such file or "
       "directory; direct port access is not available on this kernel (ioperm: Function not "
       "implemented)" +
           kAdapterHint,
       {0x378}},
      {"named base not listed",
       NamedBase(0x3bc),
       {{"parport0", "888\t-1\n"}, {"parport1", "632\t-1\n"}},
       0,
       true,
       "",
       "cannot reach the parallel port at 0x3bc: no /dev/parportN has base 0x3bc (parallel ports "
       "the kernel lists: parport0 at 0x378, parport1 at 0x278); direct port access is refused "
       "at a base the kernel does not list as a parallel port",
       {}},
      {"named base not standard",
       NamedBase(0xd010),
       {},
       0,
       true,
       "",
       "cannot reach the parallel port at 0xd010: no /dev/parportN has base 0xd010 (parallel "
       "ports the kernel lists: none); the kernel modules parport_pc and ppdev provide it: sudo "
       "modprobe parport_pc && sudo modprobe ppdev; direct port access is refused at 0xd010: "
       "with no parallel-port driver loaded it is allowed only at 0x378, 0x278 and 0x3bc",
       {}},
  };
  WriteWholeFile(scratch.File("dev/parport0"), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(scratch.File("proc"));
    std::filesystem::create_directories(scratch.File("proc"));
    for (const auto& [name, baseAddr] : c.listed) ListPort(name, baseAddr);
    WriteWholeFile(system.lockdownFile, c.lockdown);
    iopermAnswer = c.ioperm;
    iopermAsked.clear();
    system.directBuilt = c.built;
    std::string message = c.message;
    if (const size_t at = message.find("DEV/"); at != std::string::npos) {
      message.replace(at, 3, scratch.File("dev"));
    }
    EXPECT_EQ(Refusal(c.request), message);
    EXPECT_EQ(iopermAsked, c.asked);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.File("lock")));
  }
}

// A named device is ppdev's or nothing: direct access is never asked for,
// however it would be answered.
TEST_F(LinuxOpenerTest, ANamedDeviceIsPpdevAloneAndRefusedWithItsName) {
  WriteWholeFile(scratch.File("passwd"), "root:x:0:0\n");
  struct Case {
    std::string device;
    std::string message;
  } cases[] = {
      {scratch.File("passwd"),
       "cannot reach the parallel port " + scratch.File("passwd") +
           " (ppdev): not a parallel-port device (a regular file); the ppdev devices are listed "
           "by ls /dev/parport*"},
      {scratch.File("dev"), "cannot reach the parallel port " + scratch.File("dev") +
                                " (ppdev): not a parallel-port device (a folder); the ppdev "
                                "devices are listed by ls /dev/parport*"},
      {"/dev/null",
       "cannot reach the parallel port /dev/null (ppdev): not a parallel-port device (a "
       "character device of major 1, where ppdev's have 99); the ppdev devices are listed by ls "
       "/dev/parport*"},
      {scratch.File("dev/parport9"),
       "cannot reach the parallel port " + scratch.File("dev/parport9") + " (ppdev): cannot open " +
           scratch.File("dev/parport9") +
           ": No such file or directory; the ppdev devices are listed by ls /dev/parport*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    EXPECT_EQ(Refusal(NamedDevice(c.device)), c.message);
  }
  EXPECT_EQ(ReadWholeFile(scratch.File("passwd")), "root:x:0:0\n");
  EXPECT_TRUE(iopermAsked.empty());
}

// A kind of request that no row of the table reaches.
constexpr auto kUnknownKind = static_cast<port::PortRequest::Kind>(99);

TEST_F(LinuxOpenerTest, TheBaseOfARequestIsItsOwnOrTheOneTheKernelListsForItsDevice) {
  ListPort("parport0", "888\t-1\n");
  ListPort("parport1", "53264\t-1\n");
  struct Case {
    const char* name;
    port::PortRequest request;
    uint32_t base;
  } cases[] = {
      {"default", {port::PortRequest::Kind::kDefault, 0x378, "", "", -1, {}}, 0x378},
      {"named base", NamedBase(0x278), 0x278},
      {"listed device", {port::PortRequest::Kind::kDevice, 0, "/dev/parport1", "", -1, {}}, 0xd010},
      {"unlisted device",
       {port::PortRequest::Kind::kDevice, 0, "/dev/parport2", "", -1, {}},
       0x3bc},
      {"short name", {port::PortRequest::Kind::kDevice, 0, "parport1", "", -1, {}}, 0x3bc},
      {"other kind", {kUnknownKind, 0x278, "", "", -1, {}}, 0x3bc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(port::BaseOfLinuxRequest(c.request, 0x3bc, system), c.base);
  }
}

// The adapter's row is the driver library's opener alone: no parallel
// port is looked for.
TEST_F(LinuxOpenerTest, AnAdapterRequestGoesToTheDriverLibraryAlone) {
  const port::PortRequest adapter{port::PortRequest::Kind::kFtdi, 0x378, "", "FT6ZQ1AB", -1, {}};
  EXPECT_EQ(Refusal(adapter),
            "this build of ombrel cannot drive FTDI adapters: it was built without a driver "
            "library for them");
  port::ftdi::InstallAdapterOpener([](const port::PortRequest& request) {
    auto board = std::make_unique<ScriptedPort>();
    board->data = static_cast<uint8_t>(request.serial.size());
    return std::unique_ptr<port::PortBackend>(std::move(board));
  });
  const std::unique_ptr<port::PortBackend> opened = port::OpenLinuxPort(adapter, system);
  port::ftdi::InstallAdapterOpener(nullptr);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->Describe(), "0x378 (scripted)");
  EXPECT_TRUE(iopermAsked.empty());
}

TEST_F(LinuxOpenerTest, AKindOfRequestWithoutARowIsRefusedUntried) {
  EXPECT_EQ(Refusal({kUnknownKind, 0x378, "", "", -1, {}}),
            "this build cannot reach a port of that kind");
  EXPECT_TRUE(iopermAsked.empty());
}

// Attempts that record their turn, for the order of a table of attempts.
std::vector<std::string> attemptsMade;

struct StandInPort : port::PortBackend {
  uint8_t ReadData() override { return 0; }
  void WriteData(uint8_t) override {}
  uint8_t ReadStatus() override { return 0; }
  uint32_t Base() const override { return 0x378; }
  std::string Describe() const override { return "stand-in"; }
};

port::Attempted Refuses(port::PortSearch&) {
  attemptsMade.push_back("refuses");
  return {nullptr, "first reason"};
}
port::Attempted CombinesOthers(port::PortSearch&) {
  attemptsMade.push_back("combines");
  return {};
}
port::Attempted RefusesToo(port::PortSearch&) {
  attemptsMade.push_back("refuses too");
  return {nullptr, "second reason"};
}
port::Attempted Opens(port::PortSearch&) {
  attemptsMade.push_back("opens");
  return {std::make_unique<StandInPort>(), ""};
}

TEST_F(LinuxOpenerTest, TheFirstAttemptThatOpensWinsAndTheRestAreNotMade) {
  struct Case {
    const char* name;
    std::vector<port::Attempt> attempts;
    std::vector<std::string> made;
    std::string message;  // "" when a port opens
  } cases[] = {
      {"opens after refusals",
       {Refuses, CombinesOthers, Opens, RefusesToo},
       {"refuses", "combines", "opens"},
       ""},
      {"opens first", {Opens, Refuses}, {"opens"}, ""},
      {"all refuse",
       {CombinesOthers, Refuses, CombinesOthers, RefusesToo},
       {"combines", "refuses", "combines", "refuses too"},
       "cannot reach the parallel port PORT: first reason; second reason"},
      {"one refuses", {Refuses}, {"refuses"}, "cannot reach the parallel port PORT: first reason"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    attemptsMade.clear();
    port::PortSearch search(kDefault, system);
    std::string message;
    try {
      EXPECT_EQ(port::OpenFirstOf(c.attempts, search, "PORT")->Describe(), "stand-in");
    } catch (const RunFailure& failure) {
      message = failure.what();
    }
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(attemptsMade, c.made);
  }
}

}  // namespace
}  // namespace ombrel::test
