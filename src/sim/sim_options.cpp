// The --sim-NAME=VALUE options that lead the command line of ombrel-sim.
#include "sim/sim_options.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "link/run_failure.h"

namespace ombrel::sim {
namespace {

constexpr std::string_view kPrefix = "--sim-";

[[noreturn]] void Refuse(std::string_view argument, std::string_view why) {
  throw RunFailure("bad simulator option " + std::string(argument) + ": " + std::string(why),
                   kExitUsage);
}

// A whole-text number in `base`; hex may carry 0x.
template <typename Number>
bool ReadNumber(std::string_view text, int base, Number& value) {
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

template <typename Number>
Number NumberIn(std::string_view argument, std::string_view text, int base, Number low,
                Number high) {
  Number value{};
  if (!ReadNumber(text, base, value) || value < low || value > high) {
    std::string why = "'";
    why.append(text).append("' is not a ").append(base == 16 ? "hex" : "decimal");
    why.append(" number from ").append(std::to_string(low)).append(" to ");
    why.append(std::to_string(high));
    Refuse(argument, why);
  }
  return value;
}

// "K:V" with both parts read by `base`.
std::pair<std::string_view, std::string_view> SplitPair(std::string_view argument,
                                                        std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) Refuse(argument, "expected NUMBER:LEVEL");
  return {text.substr(0, colon), text.substr(colon + 1)};
}

void ParseFault(std::string_view argument, std::string_view spec, SimFaults& faults) {
  const size_t equals = spec.find('=');
  const std::string_view name = spec.substr(0, equals);
  const std::string_view value = equals == std::string_view::npos ? "" : spec.substr(equals + 1);
  if (name == "no-answer" && equals == std::string_view::npos) {
    faults.noAnswer = true;
  } else if (name == "ack-delay") {
    faults.ackDelay = NumberIn<int>(argument, value, 10, 0, 1000000);
  } else if (name == "hang-after") {
    faults.hangAfter = NumberIn<uint64_t>(argument, value, 10, 0, UINT64_MAX);
  } else if (name == "bit") {
    const auto [bit, level] = SplitPair(argument, value);
    faults.stuckDataBits[NumberIn<int>(argument, bit, 10, 0, 7)] =
        NumberIn<int>(argument, level, 10, 0, 1);
  } else if (name == "word") {
    const auto [address, word] = SplitPair(argument, value);
    faults.stuckWords[NumberIn<uint32_t>(argument, address, 16, 0, 0x7FFFFFFF)] =
        NumberIn<uint8_t>(argument, word, 16, 0, 0xFF);
  } else if (name == "address") {
    faults.stuckAddressLines.push_back(NumberIn<int>(argument, value, 10, 0, 30));
  } else if (name == "chain-stuck") {
    faults.chainStuck = NumberIn<int>(argument, value, 10, 0, 1);
  } else if (name == "chain") {
    faults.chainDelta = NumberIn<int>(argument, value, 10, -200, 150);
  } else if (name == "data-in") {
    faults.dataInStuck = NumberIn<int>(argument, value, 10, 0, 1);
  } else {
    Refuse(argument, "unknown fault (see --sim-help)");
  }
}

void ParseOption(std::string_view argument, SimOptions& options) {
  const std::string_view body = argument.substr(kPrefix.size());
  if (body == "help") {
    options.help = true;
    return;
  }
  const size_t equals = body.find('=');
  if (equals == std::string_view::npos) Refuse(argument, "expected --sim-NAME=VALUE");
  const std::string_view name = body.substr(0, equals);
  const std::string_view value = body.substr(equals + 1);
  SimConfig& config = options.config;
  if (name == "pnp") {
    config.pnpByte = NumberIn<uint8_t>(argument, value, 16, 0, 0xFF);
  } else if (name == "data") {
    config.initialData = NumberIn<uint8_t>(argument, value, 16, 0, 0xFF);
  } else if (name == "outputs") {
    config.outputBits = NumberIn<uint8_t>(argument, value, 10, 0, 3);
  } else if (name == "log" || name == "vcd" || name == "sram") {
    if (value.empty()) Refuse(argument, "expected a file name");
    std::string& path = name == "log"   ? config.logPath
                        : name == "vcd" ? config.vcdPath
                                        : config.sramPath;
    path = value;
  } else if (name == "fault") {
    ParseFault(argument, value, config.faults);
  } else {
    Refuse(argument, "unknown option (see --sim-help)");
  }
}

}  // namespace

SimOptions ParseSimOptions(int argc, const char* const* argv) {
  SimOptions options;
  int index = 1;
  for (; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument.substr(0, kPrefix.size()) != kPrefix) break;
    ParseOption(argument, options);
  }
  options.firstFrontEndArgument = index;
  return options;
}

const char* SimHelpText() {
  return R"(Usage: ombrel-sim [--sim-NAME=VALUE ...] [OPTION [ARGUMENT ...]]

Runs the ombrel front end on a simulated Ombrel module. Leading arguments that
begin with --sim- set up the simulator; the rest are the options of ombrel.

  --sim-pnp=HH         PnP byte of the module (hex; default 7c: 8-bit words,
                       15 address bits)
  --sim-data=HH        data register before the run (hex; default 00)
  --sim-outputs=N      output bits, status bits 3-4 (0-3; default 0)
  --sim-log=FILE       one line per port access: "W 378 85", "R 379 7f";
                       lines beginning with # note frames the module could not
                       decode
  --sim-vcd=FILE       value change dump of the port, for waveform viewers
  --sim-sram=FILE      SRAM image, one byte per word, kept between runs
                       (default: $XDG_STATE_HOME/ombrel-sim/sram-HH.bin, or
                       ~/.local/state/ombrel-sim/sram-HH.bin; HH the PnP byte);
                       "none" for a memory that starts at 0 and is discarded
  --sim-fault=SPEC     a fault of the board; may be repeated:
      no-answer          the acknowledge line never moves
      ack-delay=N        it follows the clock bit only after N status reads
      hang-after=N       the module stops answering after N bit cycles
      bit=K:V            data bit K (0-7) of every word reads V (0 or 1)
      word=A:V           the word at address A (hex) reads V (hex)
      address=K          address line K stuck at 0, so words alias
      chain-stuck=V      the scan chain's output reads V
      chain=D            the chain is D stages longer (shorter when negative)
      data-in=V          the data-in line is stuck at V for every answer
  --sim-help           this text
)";
}

}  // namespace ombrel::sim
