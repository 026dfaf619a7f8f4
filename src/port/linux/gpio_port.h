// The backend for lines of a GPIO chip wired to the board's connector,
// through the kernel's GPIO character device (uAPI v2), and its opening.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "port/gpio/gpio_calls.h"
#include "port/linux/device_turn.h"
#include "port/port_backend.h"
#include "port/port_request.h"

namespace ombrel::port::gpio {

// Holds one line request, every line of the wiring in it, from construction
// to destruction. Each access is one ioctl: a data write sets the outputs
// (GPIO_V2_LINE_SET_VALUES_IOCTL), a status read gets the inputs
// (GPIO_V2_LINE_GET_VALUES_IOCTL). The data register is a shadow of what
// was last written; without D0-D3 lines the nibble lives in it alone.
class GpioPort : public PortBackend {
 public:
  // `lineFd` is the request's descriptor, its lines in the order of
  // kSignals, `data` the levels it drives; `turns` are held until the
  // request is given back.
  GpioPort(std::shared_ptr<GpioCalls> calls, int lineFd, size_t lines, uint32_t base,
           std::string described, std::vector<std::unique_ptr<DeviceTurn>> turns, uint8_t data);
  ~GpioPort() override;
  GpioPort(const GpioPort&) = delete;
  GpioPort& operator=(const GpioPort&) = delete;

  uint8_t ReadData() override { return data_; }
  void WriteData(uint8_t value) override;
  uint8_t ReadStatus() override;
  uint32_t Base() const override { return base_; }
  std::string Describe() const override { return described_; }

 private:
  [[noreturn]] void Fail(const char* what, int error) const;

  std::shared_ptr<GpioCalls> calls_;
  int lineFd_;
  size_t lines_;
  uint32_t base_;
  std::string described_;
  std::vector<std::unique_ptr<DeviceTurn>> turns_;
  uint64_t outputMask_ = 0;
  uint64_t inputMask_ = 0;
  uint8_t data_;
};

// Finds the chip and the lines `request` names on `calls`, takes our runs'
// turn on each line, checks that no other program holds one, and requests
// them all at once (consumer "ombrel"): the handshake's outputs at level
// 0, the inputs with pull-ups, D0-D3 (when wired) at the levels they had. Throws RunFailure naming
// the chip, the line and why.
std::unique_ptr<PortBackend> OpenGpioPort(const PortRequest& request, uint32_t base,
                                          std::shared_ptr<GpioCalls> calls);

}  // namespace ombrel::port::gpio
