// The backend for lines of a GPIO chip wired to the board's connector.
#include "port/linux/gpio_port.h"

#include <linux/gpio.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

#include "common/run_failure.h"
#include "port/gpio/gpio_lines.h"
#include "port/linux/ppdev_port.h"

namespace ombrel::port::gpio {
namespace {

constexpr std::string_view kChipPrefix = "gpiochip";
constexpr const char* kNameTheChip =
    "; name the chip the board is wired to: --port=gpio:CHIP (see ombrel(1))";

std::string NameOf(const char (&text)[GPIO_MAX_NAME_SIZE]) {
  return std::string(text, strnlen(text, GPIO_MAX_NAME_SIZE));
}

// A chip opened for its information; closed when it goes.
class OpenChip {
 public:
  OpenChip(GpioCalls& calls, std::string path) : calls_(calls), path_(std::move(path)) {
    const int fd = calls_.Open(path_);
    if (fd < 0) {
      openError_ = -fd;
      return;
    }
    fd_ = fd;
    infoError_ = calls_.Ioctl(fd_, GPIO_GET_CHIPINFO_IOCTL, &info_);
  }
  ~OpenChip() {
    if (fd_ >= 0) calls_.Close(fd_);
  }
  OpenChip(const OpenChip&) = delete;
  OpenChip& operator=(const OpenChip&) = delete;

  bool usable() const { return fd_ >= 0 && infoError_ == 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  std::string label() const { return NameOf(info_.label); }
  unsigned lines() const { return info_.lines; }
  // "gpiochip0 [pinctrl-bcm2711]", as gpiodetect shows a chip.
  std::string Described() const { return NameOf(info_.name) + " [" + label() + "]"; }

  // Why the chip cannot be used, "" when it can.
  std::string Reason() const {
    if (openError_ != 0) {
      if (openError_ == EACCES || openError_ == EPERM) {
        const std::string group = calls_.GroupOwning(path_);
        return DeviceReason(path_, openError_, group.empty() ? "gpio" : group);
      }
      return SystemErrorText("cannot open " + path_, openError_);
    }
    if (infoError_ != 0) return SystemErrorText(path_ + " is not a GPIO chip", infoError_);
    return "";
  }

  gpio_v2_line_info LineInfo(unsigned offset) const {
    gpio_v2_line_info info{};
    info.offset = offset;
    const int error = calls_.Ioctl(fd_, GPIO_V2_GET_LINEINFO_IOCTL, &info);
    if (error != 0) {
      throw RunFailure(SystemErrorText(
          "cannot read line " + std::to_string(offset) + " of " + Described(), error));
    }
    return info;
  }

 private:
  GpioCalls& calls_;
  std::string path_;
  int fd_ = -1;
  int openError_ = 0;
  int infoError_ = 0;
  gpiochip_info info_{};
};

// "gpiochip0 [pinctrl-bcm2711], gpiochip1 [raspberrypi-exp-gpio]", or "none".
std::string DescribeChips(GpioCalls& calls) {
  std::string text;
  for (const std::string& node : calls.ChipNodes()) {
    const OpenChip chip(calls, node);
    if (!text.empty()) text += ", ";
    text += chip.usable() ? chip.Described() : node + " (cannot be opened)";
  }
  return text.empty() ? "none" : text;
}

bool IsHeaderLabel(const std::string& label) {
  return std::find(kHeaderChipLabels.begin(), kHeaderChipLabels.end(), label) !=
         kHeaderChipLabels.end();
}

// The node of a chip named "gpiochipN" or "/dev/gpiochipN", or "".
std::string NodeNamed(const std::string& chip) {
  if (chip.starts_with("/")) return chip;
  const std::string_view name = chip;
  if (!name.starts_with(kChipPrefix) || name.size() == kChipPrefix.size() ||
      name.substr(kChipPrefix.size()).find_first_not_of("0123456789") != std::string::npos) {
    return "";
  }
  return "/dev/" + chip;
}

// The chip the request names, open and usable, or RunFailure.
std::unique_ptr<OpenChip> FindChip(GpioCalls& calls, const std::string& chipName) {
  const std::string node = NodeNamed(chipName);
  if (!node.empty()) {
    auto chip = std::make_unique<OpenChip>(calls, node);
    if (!chip->usable()) {
      throw RunFailure("cannot use the GPIO chip " + chipName + ": " + chip->Reason());
    }
    return chip;
  }
  // By label: the header's labels, or the one named.
  std::string reasons;
  for (const std::string& path : calls.ChipNodes()) {
    auto chip = std::make_unique<OpenChip>(calls, path);
    if (!chip->usable()) {
      reasons += "; " + chip->Reason();
      continue;
    }
    if (chipName.empty() ? IsHeaderLabel(chip->label()) : chip->label() == chipName) return chip;
  }
  if (chipName.empty()) {
    throw RunFailure(
        "--port=gpio takes the GPIO chip of a Raspberry Pi's header (labelled pinctrl-bcm2835, "
        "pinctrl-bcm2711 or pinctrl-rp1), and there is none here (GPIO chips: " +
        DescribeChips(calls) + ")" + reasons + kNameTheChip);
  }
  throw RunFailure("no GPIO chip is labelled " + chipName +
                   " (GPIO chips: " + DescribeChips(calls) + ")" + reasons + kNameTheChip);
}

bool AllDigits(const std::string& text) {
  return text.find_first_not_of("0123456789") == std::string::npos;
}

// The offsets of the request's lines, in the order of kSignals.
// With none named, the header's default wiring, checked as if named.
std::vector<unsigned> ResolveLines(const OpenChip& chip, std::vector<std::string> named) {
  if (named.empty()) {
    for (size_t i = 0; i < kLeastLines; ++i) named.push_back(std::to_string(kHeaderLines[i]));
  }
  std::optional<std::vector<std::string>> names;  // read once, when a name is given
  std::vector<unsigned> offsets;
  for (size_t i = 0; i < named.size(); ++i) {
    const std::string& item = named[i];
    const std::string signal = kSignals[i].name;
    if (AllDigits(item)) {
      const unsigned long offset = item.size() > 4 ? chip.lines() : std::stoul(item);
      if (offset >= chip.lines()) {
        throw RunFailure(chip.Described() + " has " + std::to_string(chip.lines()) + " lines (0-" +
                         std::to_string(chip.lines() - 1) + "): no line " + item + " for " +
                         signal);
      }
      offsets.push_back(static_cast<unsigned>(offset));
      continue;
    }
    if (!names) {
      names.emplace();
      for (unsigned offset = 0; offset < chip.lines(); ++offset) {
        names->push_back(NameOf(chip.LineInfo(offset).name));
      }
    }
    const auto found = std::find(names->begin(), names->end(), item);
    if (found == names->end()) {
      throw RunFailure(chip.Described() + " has no line named " + item + " (for " + signal + ")");
    }
    offsets.push_back(static_cast<unsigned>(found - names->begin()));
  }
  for (size_t i = 0; i < offsets.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (offsets[i] != offsets[j]) continue;
      throw RunFailure("line " + std::to_string(offsets[i]) + " of " + chip.Described() +
                       " is named twice: for " + kSignals[j].name + " and for " + kSignals[i].name);
    }
  }
  return offsets;
}

// One turn per line, in ascending order, so that runs on disjoint lines of
// one chip go on at once and two runs that share lines never hold each
// other's half.
std::vector<std::unique_ptr<DeviceTurn>> TakeTurns(GpioCalls& calls, const OpenChip& chip,
                                                   std::vector<unsigned> offsets) {
  std::vector<std::unique_ptr<DeviceTurn>> turns;
  const std::string node = calls.TurnNode(chip.path());
  if (node.empty()) return turns;
  std::sort(offsets.begin(), offsets.end());
  for (const unsigned offset : offsets) {
    turns.push_back(std::make_unique<DeviceTurn>(
        node, static_cast<int>(offset), chip.Described() + " line " + std::to_string(offset)));
  }
  return turns;
}

// "line 17 (GPIO17) of gpiochip0 [pinctrl-bcm2711], for the clock (D4)".
std::string LineNamed(const OpenChip& chip, const gpio_v2_line_info& info, size_t index) {
  const std::string name = NameOf(info.name);
  return "line " + std::to_string(info.offset) + (name.empty() ? "" : " (" + name + ")") + " of " +
         chip.Described() + ", for " + kSignals[index].name;
}

// Refuses a line that another consumer holds, naming it as the kernel does.
void RefuseHeldLines(const OpenChip& chip, const std::vector<unsigned>& offsets) {
  for (size_t i = 0; i < offsets.size(); ++i) {
    const gpio_v2_line_info info = chip.LineInfo(offsets[i]);
    if ((info.flags & GPIO_V2_LINE_FLAG_USED) == 0) continue;
    const std::string consumer = NameOf(info.consumer);
    throw RunFailure(LineNamed(chip, info, i) + ", is held by " +
                     (consumer.empty() ? std::string("the kernel") : "\"" + consumer + "\"") +
                     ": free it, or wire the board to other lines (--port=gpio:CHIP:LINES)");
  }
}

uint64_t MaskOf(size_t lines, bool outputs) {
  uint64_t mask = 0;
  for (size_t i = 0; i < lines; ++i) {
    if (kSignals[i].output == outputs) mask |= uint64_t{1} << i;
  }
  return mask;
}

// The inputs with pull-ups by default, the outputs as outputs at `levels`
// from the start.
gpio_v2_line_request RequestOf(const std::vector<unsigned>& offsets, uint64_t levels) {
  gpio_v2_line_request request{};
  std::copy(offsets.begin(), offsets.end(), request.offsets);
  std::strncpy(request.consumer, kConsumer, sizeof request.consumer - 1);
  request.num_lines = static_cast<uint32_t>(offsets.size());
  gpio_v2_line_config& config = request.config;
  config.flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_UP;
  const uint64_t outputs = MaskOf(offsets.size(), true);
  config.num_attrs = 2;
  config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
  config.attrs[0].attr.flags = GPIO_V2_LINE_FLAG_OUTPUT;
  config.attrs[0].mask = outputs;
  config.attrs[1].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
  config.attrs[1].attr.values = levels & outputs;
  config.attrs[1].mask = outputs;
  return request;
}

// The levels D0-D3 have, as bits of the request's lines 8-11: they are
// requested alone, with no direction (as they are, driving what an earlier
// run left), read and given back, so that the request proper drives them
// at those levels from the start, as a parallel port keeps its nibble.
uint64_t NibbleLevels(GpioCalls& calls, const OpenChip& chip,
                      const std::vector<unsigned>& offsets) {
  if (offsets.size() <= kFirstNibble) return 0;
  gpio_v2_line_request request{};
  std::copy(offsets.begin() + kFirstNibble, offsets.end(), request.offsets);
  std::strncpy(request.consumer, kConsumer, sizeof request.consumer - 1);
  request.num_lines = static_cast<uint32_t>(offsets.size() - kFirstNibble);
  int error = calls.Ioctl(chip.fd(), GPIO_V2_GET_LINE_IOCTL, &request);
  if (error != 0) {
    RefuseHeldLines(chip, offsets);
    throw RunFailure(SystemErrorText("cannot request D0-D3 of " + chip.Described(), error));
  }
  gpio_v2_line_values values{};
  values.mask = (uint64_t{1} << request.num_lines) - 1;
  error = calls.Ioctl(request.fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &values);
  calls.Close(request.fd);
  if (error != 0)
    throw RunFailure(SystemErrorText("cannot read D0-D3 of " + chip.Described(), error));
  return (values.bits & values.mask) << kFirstNibble;
}

}  // namespace

GpioPort::GpioPort(std::shared_ptr<GpioCalls> calls, int lineFd, size_t lines, uint32_t base,
                   std::string described, std::vector<std::unique_ptr<DeviceTurn>> turns,
                   uint8_t data)
    : calls_(std::move(calls)),
      lineFd_(lineFd),
      lines_(lines),
      base_(base),
      described_(std::move(described)),
      turns_(std::move(turns)),
      outputMask_(MaskOf(lines, true)),
      inputMask_(MaskOf(lines, false)),
      data_(data) {}

GpioPort::~GpioPort() {
  calls_->Close(lineFd_);  // gives the lines back before the turns go
}

void GpioPort::WriteData(uint8_t value) {
  gpio_v2_line_values values{};
  values.mask = outputMask_;
  for (size_t i = 0; i < lines_; ++i) {
    if (kSignals[i].output && ((value >> kSignals[i].registerBit) & 1) != 0) {
      values.bits |= uint64_t{1} << i;
    }
  }
  const int error = calls_->Ioctl(lineFd_, GPIO_V2_LINE_SET_VALUES_IOCTL, &values);
  if (error != 0) Fail("cannot set the lines", error);
  data_ = value;
}

uint8_t GpioPort::ReadStatus() {
  gpio_v2_line_values values{};
  values.mask = inputMask_;
  const int error = calls_->Ioctl(lineFd_, GPIO_V2_LINE_GET_VALUES_IOCTL, &values);
  if (error != 0) Fail("cannot read the lines", error);
  uint8_t status = kUndrivenStatusBits;
  for (size_t i = kFirstInput; i < kFirstNibble; ++i) {
    if (((values.bits >> i) & 1) != 0)
      status |= static_cast<uint8_t>(1u << kSignals[i].registerBit);
  }
  return status;
}

void GpioPort::Fail(const char* what, int error) const {
  throw RunFailure(SystemErrorText(std::string(what) + " of " + described_, error));
}

std::unique_ptr<PortBackend> OpenGpioPort(const PortRequest& request, uint32_t base,
                                          std::shared_ptr<GpioCalls> calls) {
  const std::unique_ptr<OpenChip> chip = FindChip(*calls, request.device);
  const std::vector<unsigned> offsets = ResolveLines(*chip, request.lines);
  std::vector<std::unique_ptr<DeviceTurn>> turns = TakeTurns(*calls, *chip, offsets);
  RefuseHeldLines(*chip, offsets);
  const uint64_t nibble = NibbleLevels(*calls, *chip, offsets);
  gpio_v2_line_request lineRequest = RequestOf(offsets, nibble);
  const int error = calls->Ioctl(chip->fd(), GPIO_V2_GET_LINE_IOCTL, &lineRequest);
  if (error != 0) {
    RefuseHeldLines(*chip, offsets);  // taken since it was looked at
    throw RunFailure(SystemErrorText("cannot request the lines of " + chip->Described(), error));
  }
  uint8_t data = 0;
  for (size_t i = kFirstNibble; i < offsets.size(); ++i) {
    if (((nibble >> i) & 1) != 0)
      data = static_cast<uint8_t>(data | (1u << kSignals[i].registerBit));
  }
  return std::make_unique<GpioPort>(std::move(calls), lineRequest.fd, offsets.size(), base,
                                    chip->path() + " (GPIO, " + chip->Described() + ")",
                                    std::move(turns), data);
}

}  // namespace ombrel::port::gpio
