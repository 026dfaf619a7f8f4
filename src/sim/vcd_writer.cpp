// A Value Change Dump of the port's lines, one time step per port access.
#include "sim/vcd_writer.h"

#include <cerrno>

#include "common/notice.h"
#include "common/run_failure.h"
#include "sim/cable_lines.h"
#include "sim/sim_config.h"

namespace ombrel::sim {
namespace {

enum class Register { kData, kStatus };

struct Signal {
  const char* name;
  char id;
  Register source;
  int bit;
};

// Identifiers are single printable characters, as the format allows.
constexpr Signal kSignals[] = {
    {"clock", '!', Register::kData, line::kClock},
    {"shift", '"', Register::kData, line::kShift},
    {"execute", '#', Register::kData, line::kExecute},
    {"data_out", '$', Register::kData, line::kDataOut},
    {"nibble0", '%', Register::kData, line::kFirstNibbleBit},
    {"nibble1", '&', Register::kData, line::kFirstNibbleBit + 1},
    {"nibble2", '\'', Register::kData, line::kFirstNibbleBit + 2},
    {"nibble3", '(', Register::kData, line::kFirstNibbleBit + 3},
    {"ack", ')', Register::kStatus, line::kAcknowledge},
    {"data_in", '*', Register::kStatus, line::kDataIn},
    {"output0", '+', Register::kStatus, line::kFirstOutputBit},
    {"output1", ',', Register::kStatus, line::kFirstOutputBit + 1},
};

constexpr char kOperationId = '-';

int Level(const Signal& signal, uint8_t data, uint8_t status) {
  return ((signal.source == Register::kData ? data : status) >> signal.bit) & 1;
}

}  // namespace

VcdWriter::VcdWriter(const std::string& path, uint8_t data, uint8_t status)
    : path_(path), file_(std::fopen(path.c_str(), kLogOpenMode)), data_(data), status_(status) {
  if (file_ == nullptr) {
    const int error = errno;
    throw RunFailure(SystemErrorText("cannot create trace " + path, error));
  }
  Header();
}

VcdWriter::~VcdWriter() {
  if (file_ != nullptr) Close();
}

// The reason of the first write that failed (a full disk), else of the close.
bool VcdWriter::Close() {
  std::fprintf(file_, "#%llu\n", static_cast<unsigned long long>(time_ + 1));
  NoteWriteError();
  errno = 0;
  const bool closed = std::fclose(file_) == 0 && writeError_ == 0;
  const int error = writeError_ != 0 ? writeError_ : (errno != 0 ? errno : EIO);
  file_ = nullptr;
  if (!closed) Notice(SystemErrorText("cannot write the trace " + path_, error));
  return closed;
}

void VcdWriter::NoteWriteError() {
  if (writeError_ == 0 && std::ferror(file_) != 0) writeError_ = errno != 0 ? errno : EIO;
}

void VcdWriter::Header() {
  std::fputs("$version ombrel-sim port trace $end\n$timescale 1 us $end\n", file_);
  std::fputs("$comment one time step per port access $end\n", file_);
  std::fputs("$scope module port $end\n", file_);
  for (const Signal& signal : kSignals) {
    std::fprintf(file_, "$var wire 1 %c %s $end\n", signal.id, signal.name);
  }
  // A string signal carries the operation markers; readers that take only
  // wires skip it.
  std::fprintf(file_, "$var string 1 %c operation $end\n", kOperationId);
  std::fputs("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n", file_);
  EmitChanges(data_, status_, true);
  std::fputs("$end\n", file_);
}

// Shown at the time step of the operation's first access.
void VcdWriter::Mark(const char* operation) {
  pendingMark_ = operation;
}

void VcdWriter::DataWritten(uint8_t data) {
  Step(data, status_);
}

void VcdWriter::DataRead() {
  Step(data_, status_);
}

void VcdWriter::StatusRead(uint8_t status) {
  Step(data_, status);
}

void VcdWriter::Step(uint8_t data, uint8_t status) {
  ++time_;
  std::fprintf(file_, "#%llu\n", static_cast<unsigned long long>(time_));
  if (pendingMark_ != nullptr) {
    std::fprintf(file_, "s%s %c\n", pendingMark_, kOperationId);
    pendingMark_ = nullptr;
  }
  EmitChanges(data, status, false);
  NoteWriteError();
  data_ = data;
  status_ = status;
}

void VcdWriter::EmitChanges(uint8_t data, uint8_t status, bool all) {
  for (const Signal& signal : kSignals) {
    const int level = Level(signal, data, status);
    if (all || level != Level(signal, data_, status_)) {
      std::fprintf(file_, "%d%c\n", level, signal.id);
    }
  }
}

}  // namespace ombrel::sim
