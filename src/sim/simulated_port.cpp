// The port backend of ombrel-sim: the simulated module behind the registers.
#include "sim/simulated_port.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/notice.h"
#include "common/run_failure.h"
#include "sim/standard_stream_named.h"

namespace ombrel::sim {

// Only a regular file is emptied: a run that writes no log does not create
// one, and a device or FIFO named as the log is left alone.
bool EmptyUntouchedPortFiles(const SimConfig& config) {
  bool emptied = true;
  for (const std::string& path : {config.logPath, config.vcdPath, config.usbLogPath}) {
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) continue;
    if (StandardStreamNamed(path) != nullptr) continue;  // the console's own file
    std::filesystem::resize_file(path, 0, error);
    if (error) {
      Notice("cannot empty " + path + ": " + error.message());
      emptied = false;
    }
  }
  return emptied;
}

SimulatedPort::SimulatedPort(const SimConfig& config, uint32_t base)
    : config_(config), base_(base), data_(config.initialData) {
  if (!config_.logPath.empty()) {
    log_ = StandardStreamNamed(config_.logPath);
    logIsStandardStream_ = log_ != nullptr;
    if (log_ == nullptr) log_ = std::fopen(config_.logPath.c_str(), kLogOpenMode);
    if (log_ == nullptr) {
      const int error = errno;
      throw RunFailure(SystemErrorText("cannot open port log " + config_.logPath, error));
    }
  }
  try {
    PowerUp();
  } catch (...) {
    if (log_ != nullptr && !logIsStandardStream_) std::fclose(log_);
    throw;
  }
}

void SimulatedPort::PowerUp() {
  const std::string path =
      config_.sramPath.empty() ? DefaultSramPath(config_.pnpByte) : config_.sramPath;
  const uint64_t wordCount = uint64_t{1} << (config_.pnpByte >> 3);
  sram_ = std::make_unique<SramStore>(path, wordCount);
  module_ = std::make_unique<SimulatedModule>(config_, sram_->words(),
                                              [this](const std::string& text) { Note(text); });
  if (!config_.vcdPath.empty()) {
    vcd_ = std::make_unique<VcdWriter>(config_.vcdPath, data_, module_->PeekStatus());
  }
}

SimulatedPort::~SimulatedPort() {
  CloseFiles();
}

bool SimulatedPort::CloseFiles() {
  bool closed = true;
  // Standard output's own end says whether it was written.
  if (logIsStandardStream_) log_ = nullptr;
  if (log_ != nullptr) {
    errno = 0;
    const bool logClosed = std::fclose(log_) == 0 && logError_ == 0;
    const int error = logError_ != 0 ? logError_ : (errno != 0 ? errno : EIO);
    if (!logClosed) {
      // The first write that failed says why (a full disk), else the close.
      Notice(SystemErrorText("cannot write the port log " + config_.logPath, error));
      closed = false;
    }
  }
  log_ = nullptr;
  if (vcd_ && !vcd_->Close()) closed = false;
  vcd_.reset();
  return closed;
}

std::string SimulatedPort::Describe() const {
  char text[32];
  std::snprintf(text, sizeof text, "0x%x (simulated)", base_);
  return text;
}

void SimulatedPort::MarkOperation(const char* name) {
  if (vcd_) vcd_->Mark(name);
}

uint8_t SimulatedPort::ReadData() {
  Log('R', base_, data_);
  if (vcd_) vcd_->DataRead();
  return data_;
}

// A port access takes a microsecond of the board's time, as on the ISA bus.
constexpr uint64_t kAccessNanoseconds = 1000;

void SimulatedPort::WriteData(uint8_t value) {
  module_->Elapse(kAccessNanoseconds);
  data_ = value;
  Log('W', base_, value);
  module_->WriteData(value);
  if (vcd_) vcd_->DataWritten(value);
}

uint8_t SimulatedPort::ReadStatus() {
  module_->Elapse(kAccessNanoseconds);
  const uint8_t status = module_->ReadStatus();
  Log('R', base_ + 1, status);
  if (vcd_) vcd_->StatusRead(status);
  return status;
}

void SimulatedPort::Log(char kind, uint32_t port, uint8_t value) {
  if (log_ == nullptr) return;
  if (std::fprintf(log_, "%c %x %02x\n", kind, port, value) < 0) NoteLogError();
}

void SimulatedPort::Note(const std::string& text) {
  if (log_ == nullptr) return;
  if (std::fprintf(log_, "# %s\n", text.c_str()) < 0) NoteLogError();
}

void SimulatedPort::NoteLogError() {
  if (logError_ == 0) logError_ = errno != 0 ? errno : EIO;
}

}  // namespace ombrel::sim
