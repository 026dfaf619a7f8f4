// Runs inside the QEMU guest: presents an FTDI chip as a USB device through
// FunctionFS, with the chip emulator and the simulated module behind it, so
// that ombrel reaches it through libftdi, libusb and the kernel's USB stack.
//   ftdi-gadget CHIP FUNCTIONFS_FOLDER OPTIONS_FILE [UDC_FILE]
// CHIP is ft232h or ft232r. Each time the host resets the chip (libftdi does
// when it opens it) the module is powered up anew, as for each run of
// ombrel-sim, with the --sim- options of OPTIONS_FILE (one a line; the file
// may be missing). Prints "ready" once the host may be given the device and
// "session N" at each reset.
//
// A line "pull-at=BYTES" of OPTIONS_FILE pulls the chip from its bus in the
// middle of the session: the first bulk-out packet after the session's
// first BYTES bytes of commands is never taken (the chip stops answering
// there), and the gadget is unbound from its UDC by writing UDC_FILE, the
// gadget's configfs "UDC". The run is then certainly in its work, whatever
// the load: the pull is at a point of the run, not at a time. Prints
// "pulled N at MS" (session N; MS, when the unbind began, in CLOCK_BOOTTIME
// milliseconds, the clock of /proc/uptime) once the gadget is unbound.
#include <endian.h>
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/run_failure.h"
#include "port/ftdi/ftdi_chip.h"
#include "sim/ftdi_chip_emulator.h"
#include "sim/sim_options.h"
#include "sim/simulated_port.h"

namespace ombrel::test {
namespace {

using port::ftdi::ChipKind;

constexpr uint32_t kBoardBase = 0x378;           // the base ombrel-sim's board has by default
constexpr uint8_t kInEndpoint = 1 | USB_DIR_IN;  // 0x81 and 0x02, where libftdi looks
constexpr uint8_t kOutEndpoint = 2 | USB_DIR_OUT;
constexpr uint8_t kVendorSpecific = 0xFF;
constexpr std::string_view kPullAtOption = "pull-at=";
// The reset request's value that purges the commands alone (libftdi 1.5's
// SIO_TCOFLUSH): the answers, and a packet of them in a write, stay.
constexpr uint16_t kCommandsPurge = 1;
constexpr size_t kFullSpeedPacket = 64;
constexpr std::chrono::milliseconds kNextPacketTick{20};

// Little-endian fields appended one by one: the layouts FunctionFS reads.
class Blob {
 public:
  void Byte(uint8_t value) { bytes_.push_back(value); }
  void Word(uint16_t value) {
    Byte(static_cast<uint8_t>(value));
    Byte(static_cast<uint8_t>(value >> 8));
  }
  void Long(uint32_t value) {
    Word(static_cast<uint16_t>(value));
    Word(static_cast<uint16_t>(value >> 16));
  }
  void PatchLong(size_t at, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes_[at++] = static_cast<uint8_t>(value >> shift);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// One vendor-specific interface with a bulk endpoint each way, as the chip has.
void AppendInterface(Blob& blob, uint16_t maxPacket) {
  blob.Byte(USB_DT_INTERFACE_SIZE);
  blob.Byte(USB_DT_INTERFACE);
  blob.Byte(0);  // bInterfaceNumber
  blob.Byte(0);  // bAlternateSetting
  blob.Byte(2);  // bNumEndpoints
  blob.Byte(kVendorSpecific);
  blob.Byte(kVendorSpecific);
  blob.Byte(kVendorSpecific);
  blob.Byte(0);  // iInterface
  for (const uint8_t address : {kInEndpoint, kOutEndpoint}) {
    blob.Byte(USB_DT_ENDPOINT_SIZE);
    blob.Byte(USB_DT_ENDPOINT);
    blob.Byte(address);
    blob.Byte(USB_ENDPOINT_XFER_BULK);
    blob.Word(maxPacket);
    blob.Byte(0);  // bInterval
  }
}

// The descriptors at full speed (64-byte packets) and, for a high-speed
// chip, at high speed; FTDI's vendor requests go to the device, so every
// recipient's requests are asked for.
std::vector<uint8_t> Descriptors(const port::ftdi::ChipTraits& chip) {
  const bool highSpeed = chip.maxPacket > 64;
  Blob blob;
  blob.Long(FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
  blob.Long(0);  // the length, patched below
  blob.Long(FUNCTIONFS_HAS_FS_DESC | (highSpeed ? FUNCTIONFS_HAS_HS_DESC : 0) |
            FUNCTIONFS_ALL_CTRL_RECIP);
  constexpr uint32_t kDescriptorsPerSpeed = 3;
  blob.Long(kDescriptorsPerSpeed);
  if (highSpeed) blob.Long(kDescriptorsPerSpeed);
  AppendInterface(blob, 64);
  if (highSpeed) AppendInterface(blob, static_cast<uint16_t>(chip.maxPacket));
  blob.PatchLong(4, static_cast<uint32_t>(blob.bytes().size()));
  return blob.bytes();
}

// No strings: the device's own come from the gadget's configfs folder.
std::vector<uint8_t> Strings() {
  Blob blob;
  blob.Long(FUNCTIONFS_STRINGS_MAGIC);
  blob.Long(16);  // the length of this header, all there is
  blob.Long(0);   // str_count
  blob.Long(0);   // lang_count
  return blob.bytes();
}

void WriteAll(int fd, const std::vector<uint8_t>& bytes, const std::string& what) {
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw RunFailure(SystemErrorText("cannot write the " + what, errno));
  }
}

int OpenEndpoint(const std::string& folder, const char* name) {
  const std::string path = folder + "/" + name;
  const int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) throw RunFailure(SystemErrorText("cannot open " + path, errno));
  return fd;
}

// The chip and the board behind it, shared by the three endpoints' threads.
class Gadget {
 public:
  Gadget(ChipKind kind, std::string optionsFile, std::string udcFile)
      : kind_(kind), optionsFile_(std::move(optionsFile)), udcFile_(std::move(udcFile)) {
    PowerUp();
  }

  void AnswerSetup(int ep0, const usb_ctrlrequest& setup);
  void TakeBulkOut(int out);
  void Feed(std::unique_lock<std::mutex>& lock, std::span<const uint8_t> bytes);
  void GiveBulkIn(int in);

 private:
  void SetWriting(bool writing);
  // The board and the chip anew, with the options the file holds now.
  void PowerUp();
  // The options file's lines: the --sim- options, and the gadget's own
  // pull-at= taken out into pullAt_.
  sim::SimConfig ReadConfig();
  // Whether the packet that comes now is the one the session pulls at.
  bool PullsNow() const { return pullAt_ > 0 && sessionBytes_ >= pullAt_; }
  // Unbinds the gadget from its UDC, as a cable pulled out.
  void Pull(int session);
  // The next packet for the host, when there is one to send.
  bool NextPacket(std::vector<uint8_t>& packet, bool afterFullPacket);
  void WaitForTheRest(std::unique_lock<std::mutex>& lock);

  ChipKind kind_;
  std::string optionsFile_;
  std::string udcFile_;
  uint64_t pullAt_ = 0;  // bytes of commands the session takes before the pull; 0: none
  std::mutex mutex_;
  std::condition_variable commandsCame_;
  std::condition_variable roomCame_;  // the chip sent answers: it may take more
  bool freshCommands_ = false;
  bool moreCommands_ = false;  // the last bulk-out packet was a full one
  // The chip's buffers are full and a packet of commands waits: no more
  // of the transfer can come until its answers go.
  bool full_ = false;
  int sessions_ = 0;
  uint64_t purges_ = 0;        // resets and purges of the chip so far
  uint64_t sessionBytes_ = 0;  // of bulk-out commands since the reset
  // The bulk-in thread, and whether it is in a write: a packet the host
  // has not taken when it resets the chip or purges its answers is taken
  // back (the write interrupted), or the host's next read gets it.
  pthread_t bulkInThread_{};
  bool writing_ = false;
  std::unique_ptr<sim::FtdiChipEmulator> chip_;
  std::unique_ptr<sim::SimulatedPort> board_;
};

sim::SimConfig Gadget::ReadConfig() {
  std::vector<std::string> lines{"ftdi-gadget"};
  std::ifstream file(optionsFile_);
  pullAt_ = 0;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with(kPullAtOption)) {
      pullAt_ = std::stoull(line.substr(kPullAtOption.size()));
    } else if (!line.empty()) {
      lines.push_back(line);
    }
  }
  std::vector<const char*> argv;
  for (const std::string& line : lines) argv.push_back(line.c_str());
  try {
    return sim::ParseSimOptions(static_cast<int>(argv.size()), argv.data()).config;
  } catch (const RunFailure& failure) {
    std::fprintf(stderr, "ftdi-gadget: %s: %s; the module has its defaults\n", optionsFile_.c_str(),
                 failure.what());
    return {};
  }
}

void Gadget::PowerUp() {
  // The old board lets go of its SRAM image before the new one takes it.
  chip_.reset();
  board_.reset();
  board_ = std::make_unique<sim::SimulatedPort>(ReadConfig(), kBoardBase);
  chip_ = std::make_unique<sim::FtdiChipEmulator>(kind_, *board_);
  // The gadget holds a packet that waited for the latency timer back itself.
  chip_->SendStatusOnlyFirst(false);
}

void Gadget::AnswerSetup(int ep0, const usb_ctrlrequest& setup) {
  const bool toHost = (setup.bRequestType & USB_DIR_IN) != 0;
  const uint16_t length = le16toh(setup.wLength);
  if ((setup.bRequestType & USB_TYPE_MASK) != USB_TYPE_VENDOR) {
    // The wrong direction stalls the request: the chip knows no other.
    char none = 0;
    const ssize_t ignored = toHost ? read(ep0, &none, 0) : write(ep0, &none, 0);
    (void)ignored;
    return;
  }
  std::vector<uint8_t> answer(length);
  // A data stage is read first; the status stage is acknowledged only once
  // the request has taken effect, or the host's next bulk transfer could
  // reach the chip before it (a bit mode not yet set).
  if (!toHost && length > 0 && read(ep0, answer.data(), length) < 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint16_t value = le16toh(setup.wValue);
    const bool reset = setup.bRequest == static_cast<uint8_t>(sim::FtdiRequest::kReset);
    if (reset && value != kCommandsPurge && writing_) pthread_kill(bulkInThread_, SIGUSR1);
    if (reset) ++purges_;
    if (reset && value == 0) {
      PowerUp();
      sessionBytes_ = 0;
      std::printf("session %d\n", ++sessions_);
      std::fflush(stdout);
    }
    answer =
        chip_->Control(setup.bRequestType, setup.bRequest, value, le16toh(setup.wIndex), length);
  }
  const ssize_t done = toHost        ? write(ep0, answer.data(), answer.size())
                       : length == 0 ? read(ep0, answer.data(), 0)
                                     : 0;
  if (done < 0) std::perror("ftdi-gadget: the end of a control request");
}

// One packet a read, so that each is handed to the chip as it comes: a
// transfer of whole packets has no end the device can see.
void Gadget::TakeBulkOut(int out) {
  std::vector<uint8_t> packet(port::ftdi::TraitsOf(kind_).maxPacket);
  for (;;) {
    const ssize_t got = read(out, packet.data(), packet.size());
    if (got < 0) {
      // Not configured (yet, or any more): the host will come back.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (PullsNow()) {
      // The packet dies with the session, never taken: the host's
      // transfer is cut off by the pull, as on a bus whose device is gone.
      pullAt_ = 0;
      const int session = sessions_;
      lock.unlock();
      Pull(session);
      continue;
    }
    Feed(lock, std::span<const uint8_t>(packet.data(), static_cast<size_t>(got)));
    sessionBytes_ += static_cast<uint64_t>(got);
    freshCommands_ = true;
    moreCommands_ = got == static_cast<ssize_t>(packet.size());
    commandsCame_.notify_one();
  }
}

void Gadget::Pull(int session) {
  // The moment of the pull is when the unbind starts: the run may see the
  // chip gone and end before the write that unbinds it returns.
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const int fd = open(udcFile_.c_str(), O_WRONLY);
  if (fd < 0 || write(fd, "\n", 1) != 1) {
    std::fprintf(stderr, "ftdi-gadget: %s\n",
                 SystemErrorText("cannot pull at " + udcFile_, errno).c_str());
  }
  if (fd >= 0) close(fd);
  std::printf("pulled %d at %lld\n", session,
              static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
  std::fflush(stdout);
}

// A chip whose buffers are full takes no more commands until the host has
// read answers: its endpoint NAKs, so the rest of the packet waits here.
// The answers made so far go meanwhile. A reset or a purge drops the rest,
// as the host cancels what the chip had not taken.
void Gadget::Feed(std::unique_lock<std::mutex>& lock, std::span<const uint8_t> bytes) {
  const uint64_t purges = purges_;
  while (!bytes.empty() && purges == purges_) {
    bytes = bytes.subspan(chip_->BulkOut(bytes));
    if (bytes.empty()) break;
    // Only what the chip took is fresh: a wait marked fresh each time it
    // timed out would keep the answers back as long as it lasts.
    full_ = true;
    commandsCame_.notify_one();
    roomCame_.wait_for(lock, kNextPacketTick);
  }
  full_ = false;
}

// A packet with answers goes once the commands stop coming, or at once
// when the chip's buffers are full; one that waited for the latency timer
// goes that much later. A packet of the status bytes alone goes only
// to end a transfer after a full packet: the host reads no more than it is
// owed, and one queued in advance would reach the next read as stale.
bool Gadget::NextPacket(std::vector<uint8_t>& packet, bool afterFullPacket) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!afterFullPacket) {
    // Answers the chip made since the last packet with no commands come
    // (those it ran as the host's reads made room, up to a wait for a
    // module that hangs) go when the latency timer runs out, as the
    // chip's do: the host sees every answer the module gave.
    commandsCame_.wait(lock, [this] { return freshCommands_ || chip_->HoldsAnswers(); });
    if (freshCommands_ && !full_) WaitForTheRest(lock);
    freshCommands_ = false;
  }
  const uint64_t waitsBefore = chip_->latencyWaits();
  packet = chip_->BulkIn();
  roomCame_.notify_one();
  const bool waited = chip_->latencyWaits() != waitsBefore;
  const auto latency = std::chrono::milliseconds(chip_->latencyTimer());
  lock.unlock();
  if (packet.size() <= 2 && !afterFullPacket) return false;
  if (waited) std::this_thread::sleep_for(latency);
  return true;
}

// A full packet is most often not the end of the host's transfer: the
// answers to the rest go in the same packet, unless the rest is late. On a
// high-speed bus the rest comes microseconds later; dummy_hcd brings each
// packet on a later tick of its timer, so a high-speed chip waits that long
// for it, as if it had come at once.
void Gadget::WaitForTheRest(std::unique_lock<std::mutex>& lock) {
  freshCommands_ = false;
  const auto latency = std::chrono::milliseconds(chip_->latencyTimer());
  const auto rest =
      chip_->maxPacket() > kFullSpeedPacket ? std::max(latency, kNextPacketTick) : latency;
  while (moreCommands_ &&
         commandsCame_.wait_for(lock, rest, [this] { return freshCommands_ || full_; }) && !full_) {
    freshCommands_ = false;
  }
}

void Gadget::GiveBulkIn(int in) {
  const size_t fullPacket = port::ftdi::TraitsOf(kind_).maxPacket;
  bool afterFullPacket = false;
  std::vector<uint8_t> packet;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bulkInThread_ = pthread_self();
  }
  for (;;) {
    if (!NextPacket(packet, afterFullPacket)) continue;
    SetWriting(true);
    // A packet the host cannot take any more (the device was pulled, the
    // answers purged) is dropped: it belongs to no later session.
    const bool sent = write(in, packet.data(), packet.size()) >= 0;
    SetWriting(false);
    afterFullPacket = sent && packet.size() == fullPacket;
  }
}

void Gadget::SetWriting(bool writing) {
  std::lock_guard<std::mutex> lock(mutex_);
  writing_ = writing;
}

// Only interrupts a write of the bulk-in thread.
void Interrupted(int) {}

int Serve(ChipKind kind, const std::string& folder, const std::string& optionsFile,
          const std::string& udcFile) {
  const int ep0 = OpenEndpoint(folder, "ep0");
  WriteAll(ep0, Descriptors(port::ftdi::TraitsOf(kind)), "descriptors");
  WriteAll(ep0, Strings(), "strings");
  // FunctionFS names the endpoint files in the order of their descriptors.
  const int in = OpenEndpoint(folder, "ep1");
  const int out = OpenEndpoint(folder, "ep2");
  Gadget gadget(kind, optionsFile, udcFile);
  struct sigaction interrupt {};
  interrupt.sa_handler = Interrupted;  // no SA_RESTART: the write ends
  sigaction(SIGUSR1, &interrupt, nullptr);
  std::thread([&gadget, out] { gadget.TakeBulkOut(out); }).detach();
  std::thread([&gadget, in] { gadget.GiveBulkIn(in); }).detach();
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    usb_functionfs_event events[4];
    const ssize_t got = read(ep0, events, sizeof events);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw RunFailure(SystemErrorText("cannot read the events of " + folder + "/ep0", errno));
    }
    for (size_t index = 0; index < static_cast<size_t>(got) / sizeof events[0]; ++index) {
      if (events[index].type == FUNCTIONFS_SETUP) gadget.AnswerSetup(ep0, events[index].u.setup);
    }
  }
}

}  // namespace
}  // namespace ombrel::test

int main(int argc, char** argv) {
  using namespace ombrel;
  const auto kind = argc == 4 || argc == 5 ? port::ftdi::ChipWithSimName(argv[1]) : std::nullopt;
  if (!kind || *kind == port::ftdi::ChipKind::kFt2232h) {
    std::fprintf(stderr,
                 "usage: ftdi-gadget ft232h|ft232r FUNCTIONFS_FOLDER OPTIONS_FILE [UDC_FILE]\n");
    return 2;
  }
  try {
    return test::Serve(*kind, argv[2], argv[3], argc == 5 ? argv[4] : "");
  } catch (const RunFailure& failure) {
    std::fprintf(stderr, "ftdi-gadget: %s\n", failure.what());
    return 1;
  }
}
