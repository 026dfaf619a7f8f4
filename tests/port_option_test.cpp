// Reading PORT from --port and OMBREL_PORT: the forms accepted and refused.
#include "cli/port_option.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_failure.h"

namespace ombrel::test {
namespace {

using Kind = port::PortRequest::Kind;

// The forms of the platform the test runs on (Windows under Wine too).
constexpr const char* kForms =
    port::kLptNames
        ? "PORT is a port's name (LPT1), an I/O base in hexadecimal from 0x1 to 0xfffe (0x278), "
          "or ftdi for an FTDI USB adapter (ftdi, ftdi:SERIAL)"
        : "PORT is a ppdev device (/dev/parport1), its name (parport1), an I/O base in "
          "hexadecimal from 0x1 to 0xfffe (0x278), ftdi for an FTDI USB adapter (ftdi, "
          "ftdi:SERIAL), or gpio for a GPIO chip's lines (gpio, gpio:CHIP, gpio:CHIP:LINES)";

// PORT as `arguments` after the program's name and OMBREL_PORT give it.
cli::PortOption ReadFrom(const std::vector<const char*>& arguments, const char* environment) {
  std::vector<const char*> argv{"ombrel"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return cli::ReadPortOption(static_cast<int>(argv.size()), argv.data(), environment, 0x378);
}

// `read` is refused with the usage status and exactly `message`.
template <typename Read>
void ExpectRefused(Read read, const std::string& message) {
  try {
    read();
    ADD_FAILURE() << "accepted";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.status(), kExitUsage);
    EXPECT_EQ(std::string(failure.what()), message);
  }
}

// --port=`text` is refused with `message`.
void ExpectFormRefused(const char* text, const std::string& message) {
  ExpectRefused([text] { cli::ParsePort(text, "--port"); }, message);
}

TEST(PortOptionTest, AcceptedForms) {
  struct Case {
    const char* text;
    Kind kind;
    uint32_t base;
    const char* device;
  } cases[] = {
      {"0x278", Kind::kBase, 0x278, ""},
      {"0xd010", Kind::kBase, 0xd010, ""},
      {"0xD010", Kind::kBase, 0xd010, ""},
      {"0x1", Kind::kBase, 0x1, ""},
      {"0xfffe", Kind::kBase, 0xfffe, ""},
      {"0x0378", Kind::kBase, 0x378, ""},
      {"parport1", Kind::kDevice, 0, "/dev/parport1"},
      {"parport0", Kind::kDevice, 0, "/dev/parport0"},
      {"parport10", Kind::kDevice, 0, "/dev/parport10"},
      {"/dev/parport1", Kind::kDevice, 0, "/dev/parport1"},
      {"/dev/bench/left", Kind::kDevice, 0, "/dev/bench/left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const port::PortRequest request = cli::ParsePort(c.text, "--port");
    EXPECT_EQ(request.kind, c.kind);
    EXPECT_EQ(request.base, c.base);
    EXPECT_EQ(request.device, c.device);
  }
}

// Windows names its ports LPT1, LPT2, ... in any case; elsewhere such a
// name is no port, refused as before.
TEST(PortOptionTest, LptNamesAreWindowsPorts) {
  struct Case {
    const char* text;
    const char* name;
  };
  for (const Case& c : {Case{"LPT1", "LPT1"}, Case{"lpt1", "LPT1"}, Case{"Lpt10", "LPT10"}}) {
    SCOPED_TRACE(c.text);
    if (port::kLptNames) {
      const port::PortRequest request = cli::ParsePort(c.text, "--port");
      EXPECT_EQ(request.kind, Kind::kLptName);
      EXPECT_EQ(request.device, c.name);
    } else {
      ExpectFormRefused(c.text,
                        std::string("--port=") + c.text + ": not a parallel port; " + kForms);
    }
  }
}

TEST(PortOptionTest, RefusedFormsNameTheValueAndTheAcceptedForms) {
  const char* const refused[] = {
      "",          "0x",        "0x10000",     "0xffff",      "0x0",          "0x00",
      "lpt",       "LPT0",      "278",         "0X278",       "0x278 ",       " 0x278",
      "0x-1",      "0x+1",      "0x27g",       "0x100000278", "parport",      "parport01",
      "parport1x", "parport-1", "parport1234", "/",           "dev/parport1", "./parport1",
      "LPT",       "LPT01",     "LPT1x",       "LPT1234",     "COM1",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(std::string("'") + text + "'");
    ExpectFormRefused(text, std::string("--port=") + text + ": not a parallel port; " + kForms);
  }
}

// A GPIO chip's lines, on Linux; elsewhere "gpio" is no port, as before.
TEST(PortOptionTest, GpioForms) {
  const std::vector<std::string> pi12 = {"17", "27", "22", "23", "24", "25",
                                         "5",  "6",  "12", "13", "16", "26"};
  const std::vector<std::string> named = {"GPIO17", "GPIO27", "GPIO22", "GPIO23",
                                          "GPIO24", "GPIO25", "GPIO5",  "GPIO6"};
  struct Case {
    const char* text;
    const char* chip;
    std::vector<std::string> lines;
  } cases[] = {
      {"gpio", "", {}},
      {"gpio:gpiochip4", "gpiochip4", {}},
      {"gpio:pinctrl-rp1", "pinctrl-rp1", {}},
      {"/dev/gpiochip0", "/dev/gpiochip0", {}},
      {"gpio:gpiochip0:17,27,22,23,24,25,5,6,12,13,16,26", "gpiochip0", pi12},
      {"gpio::GPIO17,GPIO27,GPIO22,GPIO23,GPIO24,GPIO25,GPIO5,GPIO6", "", named},
      // A label with a colon: LINES follows the last one.
      {"gpio:INTC1055:00:GPIO17,GPIO27,GPIO22,GPIO23,GPIO24,GPIO25,GPIO5,GPIO6", "INTC1055:00",
       named},
      {"gpio:INTC1055:00", "INTC1055:00", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (!port::kGpioPorts) {
      // Refused, or a device node ("/dev/gpiochip0") of the platform's own.
      try {
        EXPECT_NE(cli::ParsePort(c.text, "--port").kind, Kind::kGpio);
      } catch (const RunFailure&) {
      }
      continue;
    }
    const port::PortRequest request = cli::ParsePort(c.text, "--port");
    EXPECT_EQ(request.kind, Kind::kGpio);
    EXPECT_EQ(request.device, c.chip);
    EXPECT_EQ(request.lines, c.lines);
  }
}

TEST(PortOptionTest, MalformedGpioFormsAreRefusedWithTheGpioForms) {
  if (!port::kGpioPorts) GTEST_SKIP() << "no GPIO chips here";
  const char* const refused[] = {
      "gpio:",
      "gpio:gpiochip0:1,2,3,4,5,6,7",
      "gpio:gpiochip0:1,2,3,4,5,6,7,8,9",
      "gpio:gpiochip0:1,2,3,4,5,6,7,,8",
      "gpio:gpiochip0:1,2,3,4,5,6,7,8,",
      "gpio:1,2,3,4,5,6,7,8",
      "gpio:chip one",
      "gpio:gpiochip0:1,2,3,4,5,6,7,GPIO 8",
      "/dev/gpiochip",
      "/dev/gpiochip0x",
      "gpio:a-label-longer-than-the-kernel-keeps",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    ExpectFormRefused(
        text, std::string("--port=") + text +
                  ": not GPIO lines; name them as gpio (a Raspberry Pi's header), gpio:CHIP "
                  "(gpiochip0, or the chip's label) or gpio:CHIP:LINES, 8 or 12 line offsets "
                  "or names joined by commas: the clock, shift, execute and data-out, then the "
                  "acknowledge, data-in, output bits 0 and 1, then optionally D0-D3 (see "
                  "ombrel(1))");
  }
}

struct OptionCase {
  const char* name;
  std::vector<const char*> arguments;  // after the program name
  const char* environment;             // OMBREL_PORT, or nullptr
  Kind kind;
  uint32_t base;
  const char* device;
  int firstCommandArgument;
};

TEST(PortOptionTest, OptionBeforeTheCommandWinsOverTheVariable) {
  const OptionCase cases[] = {
      {"neither", {"-o"}, nullptr, Kind::kDefault, 0x378, "", 1},
      {"no arguments", {}, nullptr, Kind::kDefault, 0x378, "", 1},
      {"option", {"--port=0x278", "-o"}, nullptr, Kind::kBase, 0x278, "", 2},
      {"option alone", {"--port=0x278"}, nullptr, Kind::kBase, 0x278, "", 2},
      {"variable", {"-o"}, "parport1", Kind::kDevice, 0, "/dev/parport1", 1},
      {"option wins", {"--port=0x278", "-o"}, "parport1", Kind::kBase, 0x278, "", 2},
      {"option wins over a bad variable", {"--port=0x278", "-o"}, "lpt", Kind::kBase, 0x278, "", 2},
      {"after the command it is an argument",
       {"-r", "--port=0x278"},
       nullptr,
       Kind::kDefault,
       0x378,
       "",
       1},
      {"another option", {"--ports=0x278", "-o"}, nullptr, Kind::kDefault, 0x378, "", 1},
      {"after --verify", {"--verify", "--port=0x278", "-w"}, nullptr, Kind::kBase, 0x278, "", 3},
      {"before --verify", {"--port=0x278", "--verify", "-w"}, nullptr, Kind::kBase, 0x278, "", 3},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Windows refuses a device (below).
    if (port::kLptNames && c.kind == Kind::kDevice) continue;
    const cli::PortOption option = ReadFrom(c.arguments, c.environment);
    EXPECT_EQ(option.request.kind, c.kind);
    EXPECT_EQ(option.request.base, c.base);
    EXPECT_EQ(option.request.device, c.device);
    EXPECT_EQ(option.firstCommandArgument, c.firstCommandArgument);
  }
}

TEST(PortOptionTest, MistakesEndWithTheUsageStatus) {
  struct Case {
    std::vector<const char*> arguments;
    const char* environment;
    std::string message;
  } cases[] = {
      {{"--port=", "-o"}, nullptr, std::string("--port=: not a parallel port; ") + kForms},
      {{"--port=lpt", "-o"}, nullptr, std::string("--port=lpt: not a parallel port; ") + kForms},
      {{"--port", "-o"},
       nullptr,
       std::string("--port needs a value, as in --port=0x278; ") + kForms},
      {{"--port", "ftdi", "-o"},
       nullptr,
       std::string("--port takes its value after '=': write --port=ftdi; ") + kForms},
      {{"--port=0x278", "--port=0x378", "-o"},
       nullptr,
       "--port is given twice (--port=0x278, then --port=0x378); give it once"},
      {{"--port=0x278", "--port=lpt", "-o"},
       nullptr,
       "--port is given twice (--port=0x278, then --port=lpt); give it once"},
      {{"-o"}, "", std::string("OMBREL_PORT=: not a parallel port; ") + kForms},
      {{"-v"}, "0x10000", std::string("OMBREL_PORT=0x10000: not a parallel port; ") + kForms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ExpectRefused([&c] { ReadFrom(c.arguments, c.environment); }, c.message);
  }
}

// A port named as on Linux: a device there; on Windows refused where it was
// given, the option or the variable, with the forms Windows takes.
TEST(PortOptionTest, DevicesAreRefusedWhereTheyWereGivenOnWindows) {
  struct Case {
    std::vector<const char*> arguments;
    const char* environment;
    const char* device;
    const char* message;
  } cases[] = {
      {{"--port=/dev/parport1", "-o"},
       nullptr,
       "/dev/parport1",
       "--port=/dev/parport1: on Windows a port is named LPTn or by its I/O base, not as a "
       "device; give --port=LPT1 or --port=0xBASE (Device Manager, Ports (COM & LPT): the "
       "port's name, and its Resources, I/O Range)"},
      {{"-o"},
       "/dev/parport0",
       "/dev/parport0",
       "OMBREL_PORT=/dev/parport0: on Windows a port is named LPTn or by its I/O base, not as a "
       "device; set OMBREL_PORT=LPT1 or OMBREL_PORT=0xBASE (Device Manager, Ports (COM & LPT): "
       "the port's name, and its Resources, I/O Range)"},
      {{"-v"},
       "parport0",
       "/dev/parport0",
       "OMBREL_PORT=parport0: on Windows a port is named LPTn or by its I/O base, not as a "
       "device; set OMBREL_PORT=LPT1 or OMBREL_PORT=0xBASE (Device Manager, Ports (COM & LPT): "
       "the port's name, and its Resources, I/O Range)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    if (!port::kLptNames) {
      const cli::PortOption option = ReadFrom(c.arguments, c.environment);
      EXPECT_EQ(option.request.kind, Kind::kDevice);
      EXPECT_EQ(option.request.device, c.device);
      continue;
    }
    ExpectRefused([&c] { ReadFrom(c.arguments, c.environment); }, c.message);
  }
}

TEST(PortOptionTest, AdapterFormsGiveSerialAndChannel) {
  struct Case {
    const char* text;
    const char* serial;
    int channel;
  } cases[] = {
      // A serial number has no '@': "ftdi:1-1.2" is a serial, "ftdi:@1-1.2" a location.
      {"ftdi:@1-1.2", "@1-1.2", -1},
      {"ftdi:@3-2:B", "@3-2", 1},
      {"ftdi:1-1.2", "1-1.2", -1},
      {"ftdi", "", -1},
      {"ftdi:FT6ZQ1AB", "FT6ZQ1AB", -1},
      {"ftdi:FT6ZQ1AB:B", "FT6ZQ1AB", 1},
      {"ftdi:FT6ZQ1AB:a", "FT6ZQ1AB", 0},
      {"ftdi::B", "", 1},
      {"ftdi::b", "", 1},
      {"ftdi:A50285BI", "A50285BI", -1},
      {"ftdi:bench-1_left.2", "bench-1_left.2", -1},
      {"ftdi:0123456789ABCDEF", "0123456789ABCDEF", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const port::PortRequest request = cli::ParsePort(c.text, "OMBREL_PORT");
    EXPECT_EQ(request.kind, Kind::kFtdi);
    EXPECT_EQ(request.serial, c.serial);
    EXPECT_EQ(request.channel, c.channel);
  }
}

TEST(PortOptionTest, MalformedAdapterFormsAreRefusedWithTheirForms) {
  const char* const refused[] = {
      "ftdi:",        "ftdi::",     "ftdi::C",
      "ftdi:X:AB",    "ftdi:X:",    "ftdi:X:B:",
      "ftdi:a b",     "ftdi:a/b",   "ftdi:0123456789ABCDEFG",
      "ftdi:@",       "ftdi:@1",    "ftdi:@1-",
      "ftdi:@-2",     "ftdi:@1-2.", "ftdi:@1-.2",
      "ftdi:@1-2..3", "ftdi:@a-2",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    ExpectFormRefused(
        text, std::string("--port=") + text +
                  ": not an FTDI adapter; name one as ftdi (the one plugged in), ftdi:SERIAL "
                  "(ftdi:FT6ZQ1AB), ftdi:@LOCATION (ftdi:@1-1.2, by the USB path its listing "
                  "gives), or a channel of an FT2232H as ftdi:SERIAL:B or ftdi::B");
  }
  // Names that only begin like it are not adapters at all.
  for (const char* text : {"ftdix", "ftd", "FTDI"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(
        {
          try {
            cli::ParsePort(text, "--port");
          } catch (const RunFailure& failure) {
            EXPECT_NE(std::string(failure.what()).find("not a parallel port"), std::string::npos);
            throw;
          }
        },
        RunFailure);
  }
}

}  // namespace
}  // namespace ombrel::test
