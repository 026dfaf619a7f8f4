// Whether the faults of a board lie inside its module's geometry.
#include "sim/fault_fit.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace ombrel::sim {
namespace {

constexpr int kModelDataLines = 8;  // one byte per word

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

std::string PnpOption(uint8_t pnpByte) {
  char text[24];
  std::snprintf(text, sizeof text, "(--sim-pnp=%02x)", pnpByte);
  return text;
}

// Each check gives the reason for the first value outside, or "".
class ModuleBounds {
 public:
  explicit ModuleBounds(uint8_t pnpByte)
      : pnp_(PnpOption(pnpByte)),
        addressLines_(AddressWidthOf(pnpByte)),
        dataLines_(std::min(DataWidthOf(pnpByte), kModelDataLines)) {}

  std::string Address(uint32_t address) const {
    if (address <= LastAddress()) return "";
    return "address " + Hex(address) + " is outside the module: its words are 0-" +
           Hex(LastAddress()) + " " + pnp_;
  }
  std::string AddressLine(int line) const { return Line("address", line, addressLines_); }
  std::string DataLine(int line) const { return Line("data", line, dataLines_); }

 private:
  uint64_t LastAddress() const { return (uint64_t{1} << addressLines_) - 1; }

  std::string Line(const char* kind, int line, int count) const {
    if (line < count) return "";
    if (count == 0) return std::string("the module has no ") + kind + " lines " + pnp_;
    return std::string(kind) + " line " + std::to_string(line) + " is outside the module: its " +
           kind + " lines are 0-" + std::to_string(count - 1) + " " + pnp_;
  }

  std::string pnp_;
  int addressLines_;
  int dataLines_;
};

std::string FirstOf(const std::vector<std::string>& reasons) {
  for (const std::string& reason : reasons) {
    if (!reason.empty()) return reason;
  }
  return "";
}

}  // namespace

std::string FaultOutsideModule(const SimFaults& faults, uint8_t pnpByte) {
  const ModuleBounds module(pnpByte);
  std::vector<std::string> reasons;
  for (const auto& [bit, level] : faults.stuckDataBits) reasons.push_back(module.DataLine(bit));
  for (const auto& [address, word] : faults.stuckWords) reasons.push_back(module.Address(address));
  for (const auto& [line, level] : faults.stuckAddressLines) {
    reasons.push_back(module.AddressLine(line));
  }
  for (const auto& [first, second] : faults.shortedAddressLines) {
    reasons.push_back(module.AddressLine(std::max(first, second)));
  }
  for (const auto& [first, second] : faults.shortedDataLines) {
    reasons.push_back(module.DataLine(std::max(first, second)));
  }
  for (const auto& [cell, level] : faults.stuckCells) {
    reasons.push_back(module.Address(cell.first));
    reasons.push_back(module.DataLine(cell.second));
  }
  for (const TransitionFault& fault : faults.transitions) {
    reasons.push_back(module.Address(fault.address));
    reasons.push_back(module.DataLine(fault.bit));
  }
  for (const CouplingFault& fault : faults.couplings) {
    reasons.push_back(module.Address(fault.aggressor));
    reasons.push_back(module.DataLine(fault.aggressorBit));
    reasons.push_back(module.Address(fault.victim));
    reasons.push_back(module.DataLine(fault.victimBit));
  }
  for (const ForcingCoupling& fault : faults.forcingCouplings) {
    reasons.push_back(module.Address(fault.aggressor));
    reasons.push_back(module.DataLine(fault.aggressorBit));
    reasons.push_back(module.Address(fault.victim));
    reasons.push_back(module.DataLine(fault.victimBit));
  }
  return FirstOf(reasons);
}

}  // namespace ombrel::sim
