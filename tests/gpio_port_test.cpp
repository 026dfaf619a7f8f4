// The GPIO backend against chips emulated at the ioctl boundary: the line
// request and its first levels, each access as one ioctl, the refusals,
// and our runs' turns on the lines.
#include "port/linux/gpio_port.h"

#include <gtest/gtest.h>
#include <linux/gpio.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include "common/run_failure.h"
#include "sim/emulated_gpio_chip.h"
#include "sim_runner.h"
#include "standard_error_pipe.h"

namespace ombrel::test {
namespace {

using sim::EmulatedChipSetup;
using sim::EmulatedGpioChips;

// The board's end: every write it saw, and the status it drives.
class RecordingBoard : public port::PortBackend {
 public:
  explicit RecordingBoard(std::vector<uint8_t>& writes, const uint8_t& status)
      : writes_(writes), status_(status) {}
  uint8_t ReadData() override { return writes_.empty() ? 0 : writes_.back(); }
  void WriteData(uint8_t value) override { writes_.push_back(value); }
  uint8_t ReadStatus() override { return status_; }
  uint32_t Base() const override { return 0x378; }
  std::string Describe() const override { return "board"; }

 private:
  std::vector<uint8_t>& writes_;
  const uint8_t& status_;
};

struct Bench {
  std::vector<uint8_t> writes;
  uint8_t status = 0x00;
  std::shared_ptr<EmulatedGpioChips> chips;

  explicit Bench(std::vector<EmulatedChipSetup> setups = {{}},
                 const std::vector<std::string>& lines = {}, uint8_t boardData = 0xA5)
      : chips(std::make_shared<EmulatedGpioChips>(std::move(setups), sim::EmulatedWiring(lines),
                                                  std::make_unique<RecordingBoard>(writes, status),
                                                  boardData)) {}

  std::unique_ptr<port::PortBackend> Open(const std::string& chip = "",
                                          const std::vector<std::string>& lines = {}) {
    port::PortRequest request;
    request.kind = port::PortRequest::Kind::kGpio;
    request.device = chip;
    request.lines = lines;
    return port::gpio::OpenGpioPort(request, 0x378, chips);
  }

  std::string Refusal(const std::string& chip = "", const std::vector<std::string>& lines = {}) {
    try {
      Open(chip, lines);
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.status(), kExitFailure);
      return failure.what();
    }
    return "opened";
  }
};

EmulatedChipSetup Chip(const std::string& path, const std::string& label, unsigned lines) {
  EmulatedChipSetup setup;
  setup.path = path;
  setup.label = label;
  setup.lines = lines;
  return setup;
}

EmulatedChipSetup Held(std::map<unsigned, std::string> held) {
  EmulatedChipSetup setup;
  setup.held = std::move(held);
  return setup;
}

constexpr unsigned kDefaultLines[] = {17, 27, 22, 23, 24, 25, 5, 6};
const std::vector<std::string> kTwelve = {"17", "27", "22", "23", "24", "25",
                                          "5",  "6",  "12", "13", "16", "26"};

TEST(GpioPortTest, OneRequestHoldsEveryLineOutputsLowFromTheStartInputsPulledUp) {
  Bench bench;
  {
    const auto port = bench.Open();
    EXPECT_EQ(port->Describe(), "/dev/gpiochip0 (GPIO, gpiochip0 [pinctrl-bcm2711])");
    EXPECT_EQ(bench.chips->counts().requests, 1u);
    for (size_t i = 0; i < 8; ++i) {
      const unsigned offset = kDefaultLines[i];
      SCOPED_TRACE(offset);
      EXPECT_EQ(bench.chips->ConsumerOf(offset), "ombrel");
      const uint64_t flags = bench.chips->RequestedFlags(offset);
      if (i < 4) {
        EXPECT_EQ(flags, GPIO_V2_LINE_FLAG_USED | GPIO_V2_LINE_FLAG_OUTPUT);
        EXPECT_EQ(bench.chips->FirstLevel(offset), 0);
      } else {
        EXPECT_EQ(flags, GPIO_V2_LINE_FLAG_USED | GPIO_V2_LINE_FLAG_INPUT |
                             GPIO_V2_LINE_FLAG_BIAS_PULL_UP);
      }
    }
    // The board saw the outputs low at the request itself; its own D0-D3
    // are not wired and stay.
    EXPECT_EQ(bench.writes, std::vector<uint8_t>{0x05});
    EXPECT_EQ(port->ReadData(), 0x00);
  }
  for (const unsigned offset : kDefaultLines) EXPECT_EQ(bench.chips->ConsumerOf(offset), "");
}

// D0-D3 are read as they are and then requested at the levels they had:
// the nibble an earlier run left, as a parallel port keeps it.
TEST(GpioPortTest, DataLinesD0ToD3KeepTheLevelsTheyHad) {
  Bench bench({{}}, kTwelve, 0xA6);
  const auto port = bench.Open("", kTwelve);
  EXPECT_EQ(port->ReadData(), 0x06);
  EXPECT_EQ(bench.writes, std::vector<uint8_t>{0x06});  // only D4-D7 changed
  EXPECT_EQ(bench.chips->counts().requests, 2u);        // D0-D3 read as they are, then all
  for (const unsigned offset : {12u, 13u, 16u, 26u}) {
    EXPECT_EQ(bench.chips->RequestedFlags(offset),
              GPIO_V2_LINE_FLAG_USED | GPIO_V2_LINE_FLAG_OUTPUT);
  }
  EXPECT_EQ(bench.chips->FirstLevel(12), 0);
  EXPECT_EQ(bench.chips->FirstLevel(13), 1);
  EXPECT_EQ(bench.chips->FirstLevel(16), 1);
  EXPECT_EQ(bench.chips->FirstLevel(26), 0);
  port->WriteData(0x19);
  EXPECT_EQ(bench.writes.back(), 0x19);
}

// Lines given in an order of their own carry the signals in LINES' order.
TEST(GpioPortTest, EachAccessIsOneIoctlOnTheLinesLinesNames) {
  const std::vector<std::string> shuffled = {"GPIO3", "2", "1",  "0",      "GPIO7", "6",
                                             "5",     "4", "11", "GPIO10", "9",     "8"};
  for (const bool nibble : {false, true}) {
    SCOPED_TRACE(nibble ? "with D0-D3" : "without D0-D3");
    const std::vector<std::string> lines =
        nibble ? shuffled : std::vector<std::string>(shuffled.begin(), shuffled.begin() + 8);
    Bench bench({{}}, lines, 0x00);
    const auto port = bench.Open("gpiochip0", lines);
    for (const int value : {0x10, 0x20, 0x40, 0x80, 0xF0, 0x00, 0x03, 0xFC, 0x5A}) {
      SCOPED_TRACE(static_cast<int>(value));
      const uint64_t sets = bench.chips->counts().sets;
      port->WriteData(static_cast<uint8_t>(value));
      EXPECT_EQ(bench.chips->counts().sets, sets + 1);
      EXPECT_EQ(bench.writes.back(), nibble ? value : (value & 0xF0));
      EXPECT_EQ(port->ReadData(), value);
    }
    for (const int status : {0x00, 0x40, 0x20, 0x08, 0x10, 0x78, 0xFF}) {
      SCOPED_TRACE(static_cast<int>(status));
      bench.status = static_cast<uint8_t>(status);
      const uint64_t gets = bench.chips->counts().gets;
      EXPECT_EQ(port->ReadStatus(), 0x87 | (status & 0x78));
      EXPECT_EQ(bench.chips->counts().gets, gets + 1);
    }
  }
}

TEST(GpioPortTest, TheHeaderChipIsFoundByItsLabelAndNoOtherIsTaken) {
  Bench pi5(
      {Chip("/dev/gpiochip0", "pinctrl-bcm2712", 54), Chip("/dev/gpiochip4", "pinctrl-rp1", 54)});
  EXPECT_EQ(pi5.Open()->Describe(), "/dev/gpiochip4 (GPIO, gpiochip4 [pinctrl-rp1])");
  Bench byLabel(
      {Chip("/dev/gpiochip0", "INTC1055:00", 360), Chip("/dev/gpiochip1", "ftdi-cbus", 16)});
  EXPECT_EQ(byLabel.Open("ftdi-cbus", {"0", "1", "2", "3", "4", "5", "6", "7"})->Describe(),
            "/dev/gpiochip1 (GPIO, gpiochip1 [ftdi-cbus])");
}

TEST(GpioPortTest, RefusalsNameTheChipTheLineAndWhy) {
  const std::string nameIt =
      "; name the chip the board is wired to: --port=gpio:CHIP (see ombrel(1))";
  const EmulatedChipSetup pc = Chip("/dev/gpiochip0", "INTC1055:00", 360);
  EmulatedChipSetup denied;
  denied.denied = true;
  const EmulatedChipSetup small = Chip("/dev/gpiochip0", "pinctrl-bcm2711", 16);
  const EmulatedChipSetup held = Held({{24, "gpio-keys"}, {5, ""}});
  const EmulatedChipSetup heldByKernel = Held({{5, ""}});
  const std::string permission =
      "cannot open /dev/gpiochip0: Permission denied; it belongs to group gpio: join it with "
      "'sudo usermod -aG gpio \"$USER\"' and log in again";
  struct Case {
    const char* name;
    std::vector<EmulatedChipSetup> chips;
    std::string chip;
    std::vector<std::string> lines;
    std::string message;
  } cases[] = {
      {"a PC's own chip is never taken unasked",
       {pc},
       "",
       {},
       "--port=gpio takes the GPIO chip of a Raspberry Pi's header (labelled pinctrl-bcm2835, "
       "pinctrl-bcm2711 or pinctrl-rp1), and there is none here (GPIO chips: gpiochip0 "
       "[INTC1055:00])" +
           nameIt},
      {"no chip at all",
       {},
       "",
       {},
       "--port=gpio takes the GPIO chip of a Raspberry Pi's header (labelled pinctrl-bcm2835, "
       "pinctrl-bcm2711 or pinctrl-rp1), and there is none here (GPIO chips: none)" +
           nameIt},
      {"no such label",
       {pc},
       "pinctrl-rp1",
       {},
       "no GPIO chip is labelled pinctrl-rp1 (GPIO chips: gpiochip0 [INTC1055:00])" + nameIt},
      {"no such node",
       {pc},
       "gpiochip3",
       {},
       "cannot use the GPIO chip gpiochip3: cannot open /dev/gpiochip3: No such file or directory"},
      {"no permission on the node",
       {denied},
       "/dev/gpiochip0",
       {},
       "cannot use the GPIO chip /dev/gpiochip0: " + permission},
      {"no permission while the header's chip is looked for",
       {denied},
       "",
       {},
       "--port=gpio takes the GPIO chip of a Raspberry Pi's header (labelled pinctrl-bcm2835, "
       "pinctrl-bcm2711 or pinctrl-rp1), and there is none here (GPIO chips: /dev/gpiochip0 "
       "(cannot be opened)); " +
           permission + nameIt},
      {"too few lines",
       {small},
       "gpiochip0",
       {},
       "gpiochip0 [pinctrl-bcm2711] has 16 lines (0-15): no line 17 for the clock (D4)"},
      {"no line of that name",
       {{}},
       "",
       {"GPIO17", "GPIO27", "GPIO22", "GPIO23", "GPIO24", "GPIO25", "GPIO5", "ID_SD"},
       "gpiochip0 [pinctrl-bcm2711] has no line named ID_SD (for output bit 1 (status bit 4))"},
      {"a line named twice",
       {{}},
       "",
       {"17", "27", "22", "23", "24", "25", "5", "GPIO27"},
       "line 27 of gpiochip0 [pinctrl-bcm2711] is named twice: for the shift flag (D5) and for "
       "output bit 1 (status bit 4)"},
      {"a line another consumer holds",
       {held},
       "",
       {},
       "line 24 (GPIO24) of gpiochip0 [pinctrl-bcm2711], for the acknowledge (status bit 6), is "
       "held by \"gpio-keys\": free it, or wire the board to other lines "
       "(--port=gpio:CHIP:LINES)"},
      {"a line the kernel holds unnamed",
       {heldByKernel},
       "",
       {},
       "line 5 (GPIO5) of gpiochip0 [pinctrl-bcm2711], for output bit 0 (status bit 3), is held "
       "by the kernel: free it, or wire the board to other lines (--port=gpio:CHIP:LINES)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(c.chips);
    EXPECT_EQ(bench.Refusal(c.chip, c.lines), c.message);
    EXPECT_EQ(bench.chips->counts().requests, 0u);
    EXPECT_TRUE(bench.writes.empty());
  }
}

// Without a turn (a chip of one process), a second open meets our first
// one's lines as another program's would.
TEST(GpioPortTest, LinesOurOwnOpenHoldsAreRefusedWithOurName) {
  Bench bench;
  const auto first = bench.Open();
  EXPECT_EQ(bench.Refusal(),
            "line 17 (GPIO17) of gpiochip0 [pinctrl-bcm2711], for the clock (D4), is held by "
            "\"ombrel\": free it, or wire the board to other lines (--port=gpio:CHIP:LINES)");
}

TEST(GpioPortTest, RunsTakeTurnsOnSharedLinesAndRunAtOnceOnDisjointOnes) {
  ScratchFolder folder;
  const std::string node = folder.File("gpiochip0");
  WriteWholeFile(node, "");
  EmulatedChipSetup turned;
  turned.turnNode = node;
  Bench bench({turned});
  auto first = bench.Open();
  // Disjoint lines of the same chip: at once.
  const auto other = bench.Open("", {"0", "1", "2", "3", "4", "7", "8", "9"});
  EXPECT_EQ(bench.chips->ConsumerOf(0), "ombrel");
  std::atomic<bool> opened = false;
  std::unique_ptr<port::PortBackend> second;
  StandardErrorPipe err;
  std::thread waiter([&] {
    second = bench.Open();
    opened = true;
  });
  const std::string notice =
      "ombrel: waiting for another run on gpiochip0 [pinctrl-bcm2711] line 5\n";
  EXPECT_TRUE(err.WaitFor(notice));
  EXPECT_FALSE(opened);
  first.reset();
  waiter.join();
  EXPECT_TRUE(opened);
  EXPECT_EQ(err.Close(), notice);
  EXPECT_EQ(bench.chips->ConsumerOf(17), "ombrel");
}

}  // namespace
}  // namespace ombrel::test
