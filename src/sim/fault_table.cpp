// Every fault the simulated board can have, in one table.
#include "sim/fault_table.h"

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace ombrel::sim {
namespace {

void NoAnswer(const OptionValue&, SimFaults& faults) {
  faults.noAnswer = true;
}

// N reads, or Nus: N microseconds of the board's time, which passes a
// microsecond a port access and a USB frame a transfer of an adapter.
void AckDelay(const OptionValue& value, SimFaults& faults) {
  const std::string_view text = value.text();
  if (text.size() > 2 && text.substr(text.size() - 2) == "us") {
    const OptionValue micros(value.argument(), text.substr(0, text.size() - 2));
    faults.ackDelayMicros = micros.Decimal<int>(0, 1000000);
    return;
  }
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

constexpr uint32_t kHighestAddress = 0x7FFFFFFF;
constexpr int kHighestAddressLine = 30;
constexpr int kHighestDataLine = 7;

// "K" alone is the line stuck at 0, as it always was.
void StuckAddressLine(const OptionValue& value, SimFaults& faults) {
  if (value.text().find(':') == std::string_view::npos) {
    faults.stuckAddressLines[value.Decimal<int>(0, kHighestAddressLine)] = 0;
    return;
  }
  const auto [line, level] = value.Split();
  faults.stuckAddressLines[line.Decimal<int>(0, kHighestAddressLine)] = level.Decimal<int>(0, 1);
}

std::pair<int, int> LinePair(const OptionValue& value, int highest) {
  const std::vector<OptionValue> parts = value.Parts(2, "K:L");
  const int first = parts[0].Decimal<int>(0, highest);
  const int second = parts[1].Decimal<int>(0, highest);
  if (first == second) value.Refuse("a line cannot be shorted to itself");
  return {first, second};
}

void ShortedAddressLines(const OptionValue& value, SimFaults& faults) {
  faults.shortedAddressLines.push_back(LinePair(value, kHighestAddressLine));
}

void ShortedDataLines(const OptionValue& value, SimFaults& faults) {
  faults.shortedDataLines.push_back(LinePair(value, kHighestDataLine));
}

void StuckCell(const OptionValue& value, SimFaults& faults) {
  const std::vector<OptionValue> parts = value.Parts(3, "A:K:V");
  faults.stuckCells[{parts[0].Hex<uint32_t>(0, kHighestAddress),
                     parts[1].Decimal<int>(0, kHighestDataLine)}] = parts[2].Decimal<int>(0, 1);
}

void Transition(const OptionValue& value, SimFaults& faults) {
  const std::vector<OptionValue> parts = value.Parts(3, "A:K:up or A:K:down");
  TransitionFault fault;
  fault.address = parts[0].Hex<uint32_t>(0, kHighestAddress);
  fault.bit = parts[1].Decimal<int>(0, kHighestDataLine);
  const std::string_view direction = parts[2].text();
  if (direction != "up" && direction != "down") value.Refuse("expected A:K:up or A:K:down");
  fault.up = direction == "up";
  faults.transitions.push_back(fault);
}

void Coupling(const OptionValue& value, SimFaults& faults) {
  const std::vector<OptionValue> parts = value.Parts(4, "A:K:B:L");
  CouplingFault fault;
  fault.aggressor = parts[0].Hex<uint32_t>(0, kHighestAddress);
  fault.aggressorBit = parts[1].Decimal<int>(0, kHighestDataLine);
  fault.victim = parts[2].Hex<uint32_t>(0, kHighestAddress);
  fault.victimBit = parts[3].Decimal<int>(0, kHighestDataLine);
  if (fault.aggressor == fault.victim && fault.aggressorBit == fault.victimBit) {
    value.Refuse("a bit cannot be coupled to itself");
  }
  faults.couplings.push_back(fault);
}

void ForcedCoupling(const OptionValue& value, SimFaults& faults) {
  const std::vector<OptionValue> parts = value.Parts(6, "A:K:D:B:L:V");
  ForcingCoupling fault;
  fault.aggressor = parts[0].Hex<uint32_t>(0, kHighestAddress);
  fault.aggressorBit = parts[1].Decimal<int>(0, kHighestDataLine);
  const std::string_view direction = parts[2].text();
  if (direction != "up" && direction != "down")
    value.Refuse("expected A:K:up:B:L:V or A:K:down:B:L:V");
  fault.up = direction == "up";
  fault.victim = parts[3].Hex<uint32_t>(0, kHighestAddress);
  fault.victimBit = parts[4].Decimal<int>(0, kHighestDataLine);
  fault.level = parts[5].Decimal<int>(0, 1);
  if (fault.aggressor == fault.victim && fault.aggressorBit == fault.victimBit) {
    value.Refuse("a bit cannot be coupled to itself");
  }
  faults.forcingCouplings.push_back(fault);
}

void ChainStuck(const OptionValue& value, SimFaults& faults) {
  faults.chainStuck = value.Decimal<int>(0, 1);
}

void ChainLength(const OptionValue& value, SimFaults& faults) {
  faults.chainDelta = value.Decimal<int>(-200, 150);
}

void ChainNoise(const OptionValue&, SimFaults& faults) {
  faults.chainNoise = true;
}

void DataInStuck(const OptionValue& value, SimFaults& faults) {
  faults.dataInStuck = value.Decimal<int>(0, 1);
}

constexpr FaultKind kFaults[] = {
    {"no-answer", nullptr, "the acknowledge line never moves", NoAnswer},
    {"ack-delay", "N", "it follows the clock bit only after N status reads (Nus: N microseconds)",
     AckDelay},
    {"hang-after", "N", "the module stops answering after N bit cycles", HangAfter},
    {"bit", "K:V", "data bit K (0-7) of every word reads V (0 or 1)", StuckDataBit},
    {"word", "A:V", "the word at address A (hex) reads V (hex)", StuckWord},
    {"address", "K[:V]", "address line K stuck at V (0 if left out): words alias",
     StuckAddressLine},
    {"address-short", "K:L", "address lines K and L shorted: both carry their AND",
     ShortedAddressLines},
    {"data-short", "K:L", "data lines K and L (0-7) shorted: both carry their AND",
     ShortedDataLines},
    {"cell", "A:K:V", "bit K of word A (hex) holds V whatever is written", StuckCell},
    {"transition", "A:K:D", "bit K of word A cannot rise (D up) or fall (D down)", Transition},
    {"coupling", "A:K:B:L", "when bit K of word A rises, bit L of word B flips", Coupling},
    {"coupling-to", "A:K:D:B:L:V",
     "when bit K of word A goes D (up or down), bit L of word B is forced to V", ForcedCoupling},
    {"chain-stuck", "V", "the scan chain's output reads V", ChainStuck},
    {"chain", "D", "the chain is D stages longer (shorter when negative)", ChainLength},
    {"chain-noise", nullptr, "the scan chain's output answers noise", ChainNoise},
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
    std::snprintf(line, sizeof line, "      %-24s %s\n", usage.c_str(), kind.help);
    lines += line;
  }
  return lines;
}

}  // namespace ombrel::sim
