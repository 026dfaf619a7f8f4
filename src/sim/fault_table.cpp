// Every fault the simulated board can have, in one table.
#include "sim/fault_table.h"

#include <cstdint>
#include <cstdio>

namespace ombrel::sim {
namespace {

void NoAnswer(const OptionValue&, SimFaults& faults) {
  faults.noAnswer = true;
}

void AckDelay(const OptionValue& value, SimFaults& faults) {
  faults.ackDelay = value.Decimal<int>(0, 1000000);
}

void HangAfter(const OptionValue& value, SimFaults& faults) {
  faults.hangAfter = value.Decimal<uint64_t>(0, UINT64_MAX);
}

void StuckDataBit(const OptionValue& value, SimFaults& faults) {
  const auto [bit, level] = value.Split();
  faults.stuckDataBits[bit.Decimal<int>(0, 7)] = level.Decimal<int>(0, 1);
}

void StuckWord(const OptionValue& value, SimFaults& faults) {
  const auto [address, word] = value.Split();
  faults.stuckWords[address.Hex<uint32_t>(0, 0x7FFFFFFF)] = word.Hex<uint8_t>(0, 0xFF);
}

void StuckAddressLine(const OptionValue& value, SimFaults& faults) {
  faults.stuckAddressLines.push_back(value.Decimal<int>(0, 30));
}

void ChainStuck(const OptionValue& value, SimFaults& faults) {
  faults.chainStuck = value.Decimal<int>(0, 1);
}

void ChainLength(const OptionValue& value, SimFaults& faults) {
  faults.chainDelta = value.Decimal<int>(-200, 150);
}

void DataInStuck(const OptionValue& value, SimFaults& faults) {
  faults.dataInStuck = value.Decimal<int>(0, 1);
}

constexpr FaultKind kFaults[] = {
    {"no-answer", nullptr, "the acknowledge line never moves", NoAnswer},
    {"ack-delay", "N", "it follows the clock bit only after N status reads", AckDelay},
    {"hang-after", "N", "the module stops answering after N bit cycles", HangAfter},
    {"bit", "K:V", "data bit K (0-7) of every word reads V (0 or 1)", StuckDataBit},
    {"word", "A:V", "the word at address A (hex) reads V (hex)", StuckWord},
    {"address", "K", "address line K stuck at 0, so words alias", StuckAddressLine},
    {"chain-stuck", "V", "the scan chain's output reads V", ChainStuck},
    {"chain", "D", "the chain is D stages longer (shorter when negative)", ChainLength},
    {"data-in", "V", "the data-in line is stuck at V for every answer", DataInStuck},
};

}  // namespace

std::span<const FaultKind> FaultTable() {
  return kFaults;
}

void ParseFault(std::string_view argument, std::string_view spec, SimFaults& faults) {
  const size_t equals = spec.find('=');
  const std::string_view name = spec.substr(0, equals);
  const bool hasValue = equals != std::string_view::npos;
  for (const FaultKind& kind : kFaults) {
    // A fault that takes no value is unknown with one.
    if (name != kind.name || (hasValue && kind.form == nullptr)) continue;
    kind.apply(OptionValue(argument, hasValue ? spec.substr(equals + 1) : ""), faults);
    return;
  }
  OptionValue(argument, spec).Refuse("unknown fault (see --sim-help)");
}

std::string FaultHelpLines() {
  std::string lines;
  for (const FaultKind& kind : kFaults) {
    const std::string usage =
        std::string(kind.name) + (kind.form != nullptr ? std::string("=") + kind.form : "");
    char line[160];
    std::snprintf(line, sizeof line, "      %-18s %s\n", usage.c_str(), kind.help);
    lines += line;
  }
  return lines;
}

}  // namespace ombrel::sim
