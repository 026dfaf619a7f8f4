// The --sim-NAME=VALUE options that lead the command line of ombrel-sim.
#include "sim/sim_options.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/run_failure.h"
#include "port/gpio/gpio_lines.h"
#include "sim/fault_fit.h"
#include "sim/fault_table.h"
#include "sim/option_value.h"
#include "sim/sim_eeprom.h"
#include "sim/sram_store.h"

namespace ombrel::sim {
namespace {

constexpr std::string_view kPrefix = "--sim-";
constexpr std::string_view kFaultPrefix = "--sim-fault=";

void ParseOption(std::string_view argument, SimOptions& options) {
  const std::string_view body = argument.substr(kPrefix.size());
  if (body == "help") {
    options.help = true;
    return;
  }
  if (body == "gpio") {
    options.config.gpioLines.emplace();
    return;
  }
  const size_t equals = body.find('=');
  if (equals == std::string_view::npos) {
    OptionValue(argument, body).Refuse("expected --sim-NAME=VALUE");
  }
  const std::string_view name = body.substr(0, equals);
  const OptionValue value(argument, body.substr(equals + 1));
  SimConfig& config = options.config;
  if (name == "pnp") {
    config.pnpByte = value.Hex<uint8_t>(0, 0xFF);
  } else if (name == "data") {
    config.initialData = value.Hex<uint8_t>(0, 0xFF);
  } else if (name == "outputs") {
    config.outputBits = value.Decimal<uint8_t>(0, 3);
  } else if (name == "adapter") {
    config.ft245r = value.text() == "ft245r";
    config.adapter =
        config.ft245r ? port::ftdi::ChipKind::kFt232r : port::ftdi::ChipWithSimName(value.text());
    if (!config.adapter) value.Refuse("expected ft232h, ft2232h, ft232r or ft245r");
  } else if (name == "eeprom") {
    const std::optional<SimEeprom> eeprom = SimEepromNamed(value.text());
    if (!eeprom) {
      value.Refuse("expected uart, blank, 245-fifo, cpu-fifo, fast-serial or ft1248");
    }
    config.eeprom = *eeprom;
  } else if (name == "gpio") {
    options.config.gpioLines = port::gpio::SplitLines(value.text());
    if (!options.config.gpioLines) {
      value.Refuse(
          "expected 8 or 12 line offsets or names joined by commas, as in --port=gpio:CHIP:LINES");
    }
  } else if (name == "log" || name == "vcd" || name == "sram" || name == "usb-log") {
    if (value.text().empty()) value.Refuse("expected a file name");
    std::string& path = name == "log"    ? config.logPath
                        : name == "vcd"  ? config.vcdPath
                        : name == "sram" ? config.sramPath
                                         : config.usbLogPath;
    path = value.text();
  } else if (name == "fault") {
    ParseFault(argument, value.text(), config.faults);
  } else {
    value.Refuse("unknown option (see --sim-help)");
  }
}

// Checked once the whole command line is read: --sim-pnp may come last.
void RefuseFaultsOutsideModule(const std::vector<std::string_view>& faultArguments,
                               uint8_t pnpByte) {
  for (const std::string_view argument : faultArguments) {
    const std::string_view spec = argument.substr(kFaultPrefix.size());
    SimFaults fault;
    ParseFault(argument, spec, fault);
    const std::string reason = FaultOutsideModule(fault, pnpByte);
    if (!reason.empty()) OptionValue(argument, spec).Refuse(reason);
  }
}

}  // namespace

SimOptions ParseSimOptions(int argc, const char* const* argv) {
  SimOptions options;
  std::vector<std::string_view> faultArguments;
  std::string_view eepromArgument;
  int index = 1;
  for (; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument.substr(0, kPrefix.size()) != kPrefix) break;
    ParseOption(argument, options);
    if (argument.substr(0, kFaultPrefix.size()) == kFaultPrefix) faultArguments.push_back(argument);
    if (argument.starts_with("--sim-eeprom=")) eepromArgument = argument;
  }
  RefuseFaultsOutsideModule(faultArguments, options.config.pnpByte);
  options.firstFrontEndArgument = index;
  if (!options.config.usbLogPath.empty() && !options.config.adapter) {
    throw RunFailure(
        "--sim-usb-log logs the USB transfers of an emulated adapter: give "
        "--sim-adapter as well",
        kExitUsage);
  }
  if (!eepromArgument.empty()) {
    if (!options.config.adapter) {
      throw RunFailure(
          "--sim-eeprom sets the EEPROM of an emulated adapter: give --sim-adapter as well",
          kExitUsage);
    }
    const std::string lacking = EepromModeLacking(options.config);
    if (!lacking.empty()) {
      OptionValue(eepromArgument, eepromArgument.substr(eepromArgument.find('=') + 1))
          .Refuse(lacking);
    }
  }
  if (options.config.gpioLines && options.config.adapter) {
    throw RunFailure("--sim-gpio and --sim-adapter each stand in for the parallel port: give one",
                     kExitUsage);
  }
  return options;
}

// How a PnP byte gives the geometry, with the bytes most often wanted.
constexpr const char* kPnpEncoding = R"(
The PnP byte: bits 3-7 are the address width A (0-31), bits 0-2 a code c for
the word width, 2^(c-1) bits (0 bits for c 0); the byte is A * 8 + c.
  PnP   word width   address bits   words
  24    8            4              16
  7c    8            15             32768 (32k, the default)
  8c    8            17             131072 (128k)
  9c    8            19             524288 (512k)
  a4    8            20             1048576 (1024k)
  c4    8            24             16777216 (16384k)
  7b    4            15             32768 (32k)
  79    1            15             32768 (32k)
)";

std::string SimHelpText() {
  return R"(Usage: ombrel-sim [--sim-NAME=VALUE ...] [OPTION [ARGUMENT ...]]

Runs the ombrel front end on a simulated Ombrel module. Leading arguments that
begin with --sim- set up the simulator; the rest are the options of ombrel.

  --sim-pnp=HH         PnP byte of the module (hex; default 7c: 8-bit words,
                       15 address bits)
  --sim-data=HH        data register before the run (hex; default 00)
  --sim-outputs=N      output bits, status bits 3-4 (0-3; default 0)
  --sim-log=FILE       one line per port access: "W 378 85", "R 379 7f";
                       lines beginning with # note frames the module could not
                       decode; about 9 bytes a line, and on the default module
                       -t writes 3 M lines (27 MB), -s 7 M (64 MB), -r 0-7fff
                       3.3 M (30 MB), -c 0.2 M, -d 116 M (over 1 GB)
  --sim-vcd=FILE       value change dump of the port, for waveform viewers
  --sim-sram=FILE      SRAM image, one byte per word, kept between runs
                       (default: $XDG_STATE_HOME/ombrel-sim/sram-HH.bin, or
                       ~/.local/state/ombrel-sim/sram-HH.bin; on Windows
                       %LOCALAPPDATA%\ombrel-sim\sram-HH.bin; HH the PnP
                       byte; this run's is the last line below); "none" for
                       a memory that starts at 0 and is discarded
  --sim-adapter=CHIP   reach the board through an emulated FTDI adapter, as
                       ombrel --port=ftdi does: ft232h, ft2232h (channel A)
                       or ft232r; ft245r, the FT232R's FIFO sibling, which
                       ombrel refuses
  --sim-eeprom=MODE    with --sim-adapter, the interface the chip's EEPROM
                       sets: uart (default) or blank; on the FT232H and
                       FT2232H 245-fifo, cpu-fifo or fast-serial (the
                       FT2232H's channel B); ft1248 on the FT232H
  --sim-gpio[=LINES]   reach the board through the lines of an emulated GPIO
                       chip (gpiochip0, labelled pinctrl-bcm2711, lines
                       GPIO0-GPIO57), as ombrel --port=gpio does; LINES as in
                       --port=gpio:CHIP:LINES (default 17,27,22,23,24,25,5,6)
  --sim-usb-log=FILE   with --sim-adapter, one line per USB transfer:
                       "out 80 0f ff 83 87", "in 32 60 f7", "ctrl 40 0b 0200
                       0001"
  --sim-fault=SPEC     a fault of the board; may be repeated:
)" + FaultHelpLines() +
         "  --sim-help           this text\n" + kPnpEncoding;
}

// Where the options given with --sim-help put the image: the default
// resolves as the run would resolve it, or says why it cannot.
std::string SramPathLine(const SimConfig& config) {
  std::string where;
  if (config.sramPath == kSramNone) {
    where = "none, a memory that starts at 0 and is discarded";
  } else if (!config.sramPath.empty()) {
    where = config.sramPath;
  } else {
    try {
      where = DefaultSramPath(config.pnpByte);
    } catch (const RunFailure& failure) {
      where = std::string("none: ") + failure.what();
    }
  }
  return "\nThis run's SRAM image: " + where + "\n";
}

}  // namespace ombrel::sim
