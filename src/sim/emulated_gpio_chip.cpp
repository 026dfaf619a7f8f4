// GPIO chips emulated at the ioctl boundary, one wired to the simulated board.
#include "sim/emulated_gpio_chip.h"

#include <linux/gpio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

#include "sim/cable_lines.h"

namespace ombrel::sim {
namespace {

// The register bit of each wire of the cable, in the order LINES names
// them; restated here, not taken from the backend, so that a wrong order
// there shows.
struct CableWire {
  bool output;  // driven by the host: a data bit, else a status bit
  int bit;
};
constexpr CableWire kCable[] = {
    {true, line::kClock},
    {true, line::kShift},
    {true, line::kExecute},
    {true, line::kDataOut},
    {false, line::kAcknowledge},
    {false, line::kDataIn},
    {false, line::kFirstOutputBit},
    {false, line::kFirstOutputBit + 1},
    {true, 0},
    {true, 1},
    {true, 2},
    {true, 3},
};

void CopyName(char (&into)[GPIO_MAX_NAME_SIZE], const std::string& text) {
  std::memset(into, 0, sizeof into);
  std::strncpy(into, text.c_str(), sizeof into - 1);
}

std::string BaseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// The flags the request's configuration gives line `index`: the first
// attribute of flags whose mask has it, else the default.
uint64_t FlagsOf(const gpio_v2_line_config& config, size_t index) {
  for (uint32_t a = 0; a < config.num_attrs && a < GPIO_V2_LINE_NUM_ATTRS_MAX; ++a) {
    const auto& attr = config.attrs[a];
    if (attr.attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS && ((attr.mask >> index) & 1) != 0) {
      return attr.attr.flags;
    }
  }
  return config.flags;
}

int FirstValueOf(const gpio_v2_line_config& config, size_t index) {
  for (uint32_t a = 0; a < config.num_attrs && a < GPIO_V2_LINE_NUM_ATTRS_MAX; ++a) {
    const auto& attr = config.attrs[a];
    if (attr.attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES && ((attr.mask >> index) & 1) != 0) {
      return static_cast<int>((attr.attr.values >> index) & 1);
    }
  }
  return -1;
}

constexpr uint64_t kDirections = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT;

// Not both directions at once; neither leaves the line's as it is.
bool FlagsValid(uint64_t flags) {
  return (flags & kDirections) != kDirections;
}

}  // namespace

std::vector<int> EmulatedWiring(const std::vector<std::string>& lines) {
  std::vector<int> wiring;
  if (lines.empty()) return {17, 27, 22, 23, 24, 25, 5, 6};  // the header's default
  for (const std::string& item : lines) {
    std::string number = item;
    if (number.starts_with("GPIO")) number = number.substr(4);
    const bool digits = !number.empty() && number.size() <= 4 &&
                        number.find_first_not_of("0123456789") == std::string::npos;
    wiring.push_back(digits ? std::stoi(number) : -1);
  }
  return wiring;
}

EmulatedGpioChips::EmulatedGpioChips(std::vector<EmulatedChipSetup> chips, std::vector<int> wiring,
                                     std::unique_ptr<port::PortBackend> board, uint8_t boardData)
    : wiring_(std::move(wiring)), board_(std::move(board)), boardData_(boardData) {
  for (EmulatedChipSetup& setup : chips) {
    Chip chip{std::move(setup), {}};
    chip.lines.resize(chip.setup.lines);
    for (const auto& [offset, consumer] : chip.setup.held) {
      if (offset >= chip.lines.size()) continue;
      chip.lines[offset].consumer = consumer;
      chip.lines[offset].flags = GPIO_V2_LINE_FLAG_USED | GPIO_V2_LINE_FLAG_INPUT;
    }
    chips_.push_back(std::move(chip));
  }
  // D0-D3 lines an earlier run left driving the board's nibble.
  for (size_t wire = 0; !chips_.empty() && wire < wiring_.size() && wire < std::size(kCable);
       ++wire) {
    const int offset = wiring_[wire];
    if (!kCable[wire].output || kCable[wire].bit > 3 || offset < 0 ||
        static_cast<size_t>(offset) >= chips_[0].lines.size()) {
      continue;
    }
    Line& line = chips_[0].lines[static_cast<size_t>(offset)];
    line.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    line.level = (boardData_ >> kCable[wire].bit) & 1;
  }
}

EmulatedGpioChips::~EmulatedGpioChips() = default;

std::vector<std::string> EmulatedGpioChips::ChipNodes() {
  std::vector<std::string> nodes;
  for (const Chip& chip : chips_) nodes.push_back(chip.setup.path);
  return nodes;
}

int EmulatedGpioChips::Open(const std::string& path) {
  for (size_t i = 0; i < chips_.size(); ++i) {
    if (chips_[i].setup.path != path) continue;
    if (chips_[i].setup.denied) return -EACCES;
    chipFds_[nextFd_] = i;
    return nextFd_++;
  }
  return -ENOENT;
}

int EmulatedGpioChips::Ioctl(int fd, unsigned long request, void* argument) {
  if (const auto chip = chipFds_.find(fd); chip != chipFds_.end()) {
    switch (request) {
      case GPIO_GET_CHIPINFO_IOCTL:
        return ChipInfo(chip->second, argument);
      case GPIO_V2_GET_LINEINFO_IOCTL:
        return LineInfo(chip->second, argument);
      case GPIO_V2_GET_LINE_IOCTL:
        return RequestLines(chip->second, argument);
      default:
        return ENOTTY;
    }
  }
  if (const auto lines = requestFds_.find(fd); lines != requestFds_.end()) {
    switch (request) {
      case GPIO_V2_LINE_SET_VALUES_IOCTL:
        return SetValues(lines->second, argument);
      case GPIO_V2_LINE_GET_VALUES_IOCTL:
        return GetValues(lines->second, argument);
      default:
        return ENOTTY;
    }
  }
  return EBADF;
}

void EmulatedGpioChips::Close(int fd) {
  chipFds_.erase(fd);
  const auto lines = requestFds_.find(fd);
  if (lines == requestFds_.end()) return;
  for (const unsigned offset : lines->second.offsets) {
    Line& line = chips_[lines->second.chip].lines[offset];
    line.consumer.clear();
    line.flags &= ~static_cast<uint64_t>(GPIO_V2_LINE_FLAG_USED);
  }
  requestFds_.erase(lines);
}

std::string EmulatedGpioChips::GroupOwning(const std::string& path) {
  for (const Chip& chip : chips_) {
    if (chip.setup.path == path) return chip.setup.group;
  }
  return "";
}

std::string EmulatedGpioChips::TurnNode(const std::string& path) {
  for (const Chip& chip : chips_) {
    if (chip.setup.path == path) return chip.setup.turnNode;
  }
  return "";
}

std::string EmulatedGpioChips::ConsumerOf(unsigned offset) const {
  return chips_.at(0).lines.at(offset).consumer;
}

uint64_t EmulatedGpioChips::RequestedFlags(unsigned offset) const {
  return chips_.at(0).lines.at(offset).flags;
}

int EmulatedGpioChips::FirstLevel(unsigned offset) const {
  return chips_.at(0).lines.at(offset).firstLevel;
}

int EmulatedGpioChips::ChipInfo(size_t chip, void* argument) {
  auto* info = static_cast<gpiochip_info*>(argument);
  CopyName(info->name, BaseName(chips_[chip].setup.path));
  CopyName(info->label, chips_[chip].setup.label);
  info->lines = chips_[chip].setup.lines;
  return 0;
}

int EmulatedGpioChips::LineInfo(size_t chip, void* argument) {
  auto* info = static_cast<gpio_v2_line_info*>(argument);
  if (info->offset >= chips_[chip].lines.size()) return EINVAL;
  const Line& line = chips_[chip].lines[info->offset];
  const unsigned offset = info->offset;
  std::memset(info, 0, sizeof *info);
  info->offset = offset;
  CopyName(info->name, "GPIO" + std::to_string(offset));
  CopyName(info->consumer, line.consumer);
  info->flags = line.flags != 0 ? line.flags : uint64_t{GPIO_V2_LINE_FLAG_INPUT};
  return 0;
}

int EmulatedGpioChips::RequestLines(size_t chip, void* argument) {
  auto* request = static_cast<gpio_v2_line_request*>(argument);
  std::vector<Line>& lines = chips_[chip].lines;
  if (request->num_lines == 0 || request->num_lines > GPIO_V2_LINES_MAX) return EINVAL;
  std::set<unsigned> seen;
  for (uint32_t i = 0; i < request->num_lines; ++i) {
    const unsigned offset = request->offsets[i];
    if (offset >= lines.size() || !seen.insert(offset).second) return EINVAL;
    if (!FlagsValid(FlagsOf(request->config, i))) return EINVAL;
    if ((lines[offset].flags & GPIO_V2_LINE_FLAG_USED) != 0) return EBUSY;
  }
  LineRequest taken{chip, {}};
  for (uint32_t i = 0; i < request->num_lines; ++i) {
    Line& line = lines[request->offsets[i]];
    line.consumer = std::string(request->consumer, strnlen(request->consumer, GPIO_MAX_NAME_SIZE));
    Configure(line, request->config, i);
    line.firstLevel = (line.flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0 ? line.level : -1;
    taken.offsets.push_back(request->offsets[i]);
  }
  request->fd = nextFd_;
  requestFds_[nextFd_++] = std::move(taken);
  ++counts_.requests;
  if (chip == 0) DriveBoard(false);
  return 0;
}

void EmulatedGpioChips::Configure(Line& line, const gpio_v2_line_config& config, size_t index) {
  uint64_t flags = FlagsOf(config, index);
  if ((flags & kDirections) == 0) flags |= line.flags & kDirections;  // as it is
  if ((flags & kDirections) == 0) flags |= GPIO_V2_LINE_FLAG_INPUT;
  const bool wasOutput = (line.flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0;
  line.flags = flags | GPIO_V2_LINE_FLAG_USED;
  if ((flags & GPIO_V2_LINE_FLAG_OUTPUT) == 0) return;
  const int value = FirstValueOf(config, index);
  if (value >= 0) {
    line.level = value;
  } else if (!wasOutput) {
    line.level = 0;
  }
}

int EmulatedGpioChips::SetValues(LineRequest& request, void* argument) {
  const auto* values = static_cast<const gpio_v2_line_values*>(argument);
  std::vector<Line>& lines = chips_[request.chip].lines;
  for (size_t i = 0; i < request.offsets.size(); ++i) {
    if (((values->mask >> i) & 1) == 0) continue;
    if ((lines[request.offsets[i]].flags & GPIO_V2_LINE_FLAG_OUTPUT) == 0) return EPERM;
  }
  for (size_t i = 0; i < request.offsets.size(); ++i) {
    if (((values->mask >> i) & 1) == 0) continue;
    lines[request.offsets[i]].level = static_cast<int>((values->bits >> i) & 1);
  }
  ++counts_.sets;
  if (request.chip == 0) DriveBoard(true);
  return 0;
}

int EmulatedGpioChips::GetValues(LineRequest& request, void* argument) {
  auto* values = static_cast<gpio_v2_line_values*>(argument);
  const std::vector<Line>& lines = chips_[request.chip].lines;
  // The board's status is read once, and only for lines that carry it.
  std::optional<uint8_t> status;
  uint64_t bits = 0;
  for (size_t i = 0; i < request.offsets.size(); ++i) {
    if (((values->mask >> i) & 1) == 0) continue;
    const unsigned offset = request.offsets[i];
    const Line& line = lines[offset];
    int level = (line.flags & GPIO_V2_LINE_FLAG_BIAS_PULL_UP) != 0 ? 1 : 0;
    if ((line.flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0) level = line.level;
    const auto wired = std::find(wiring_.begin(), wiring_.end(), static_cast<int>(offset));
    const size_t wire = static_cast<size_t>(wired - wiring_.begin());
    if (request.chip == 0 && wired != wiring_.end() && wire < std::size(kCable) &&
        !kCable[wire].output && (line.flags & GPIO_V2_LINE_FLAG_INPUT) != 0) {
      if (!status) status = board_->ReadStatus();
      level = (*status >> kCable[wire].bit) & 1;
    }
    if (level != 0) bits |= uint64_t{1} << i;
  }
  values->bits = bits;
  ++counts_.gets;
  return 0;
}

void EmulatedGpioChips::DriveBoard(bool always) {
  uint8_t data = boardData_;
  const std::vector<Line>& lines = chips_[0].lines;
  for (size_t wire = 0; wire < wiring_.size() && wire < std::size(kCable); ++wire) {
    const int offset = wiring_[wire];
    if (!kCable[wire].output || offset < 0 || static_cast<size_t>(offset) >= lines.size()) continue;
    const Line& line = lines[static_cast<size_t>(offset)];
    if ((line.flags & GPIO_V2_LINE_FLAG_OUTPUT) == 0) continue;  // undriven: as it was
    const auto mask = line::Mask(kCable[wire].bit);
    data = static_cast<uint8_t>(line.level != 0 ? data | mask : data & ~mask);
  }
  if (!always && data == boardData_) return;
  boardData_ = data;
  board_->WriteData(data);
}

}  // namespace ombrel::sim
