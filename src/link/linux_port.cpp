// The real port on Linux: ppdev, direct access, or both.
#include <fstream>
#include <sstream>

#include "link/direct_port.h"
#include "link/port_choice.h"
#include "link/ppdev_device.h"
#include "link/privileges.h"
#include "link/real_port.h"
#include "link/run_failure.h"

namespace ombrel::link {
namespace {

constexpr const char* kLockdownFile = "/sys/kernel/security/lockdown";

std::string ReadSmallFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class LinuxPort : public PortBackend {
 public:
  explicit LinuxPort(uint32_t base) : base_(base) {}

  void Open() override {
    PortFindings findings = Look();
    access_ = ChooseAccess(findings);
    if (access_ == PortAccess::kNone) throw RunFailure(UnavailableMessage(findings));
    DropSetuidPrivileges();
  }
  uint8_t ReadData() override {
    return access_ == PortAccess::kPpdev ? device_.ReadData() : DirectRead(base_);
  }
  void WriteData(uint8_t value) override {
    if (access_ == PortAccess::kPpdev) {
      device_.WriteData(value);
    } else {
      DirectWrite(base_, value);
    }
  }
  uint8_t ReadStatus() override {
    return access_ == PortAccess::kPpdev ? device_.ReadStatus() : DirectRead(base_ + 1);
  }
  uint32_t Base() const override { return base_; }

 private:
  // The ppdev device for the base is claimed when it can be; direct access
  // is asked for in any case, since with it the claim only keeps other
  // drivers off the port.
  PortFindings Look() {
    PortFindings findings;
    findings.base = base_;
    findings.ports = ListParallelPorts(kParportProcFolder);
    for (const ParallelPortEntry& port : findings.ports) {
      if (port.base == static_cast<long long>(base_)) {
        findings.device = "/dev/" + port.name;
        break;
      }
    }
    if (!findings.device.empty()) {
      findings.deviceError = device_.Open(findings.device);
      if (findings.deviceError != 0) findings.deviceGroup = GroupOwning(findings.device);
    }
    findings.directBuilt = DirectAccessBuilt();
    findings.directError = RequestDirectAccess(base_);
    if (findings.directError != 0) findings.lockdown = ReadSmallFile(kLockdownFile);
    return findings;
  }

  uint32_t base_;
  PortAccess access_ = PortAccess::kNone;
  PpdevDevice device_;
};

}  // namespace

std::unique_ptr<PortBackend> MakeRealPort(uint32_t base) {
  return std::make_unique<LinuxPort>(base);
}

}  // namespace ombrel::link
