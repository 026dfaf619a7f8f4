// Stand-in for platforms without a real parallel-port backend.
#include "link/real_port.h"
#include "link/run_failure.h"

namespace ombrel::link {
namespace {

class UnavailablePort : public PortBackend {
 public:
  explicit UnavailablePort(uint32_t base) : base_(base) {}
  void Open() override {
    throw RunFailure("this build has no parallel-port access for this platform; use ombrel-sim");
  }
  uint8_t ReadData() override { return 0; }
  void WriteData(uint8_t) override {}
  uint8_t ReadStatus() override { return 0; }
  uint32_t Base() const override { return base_; }

 private:
  uint32_t base_;
};

}  // namespace

std::unique_ptr<PortBackend> MakeRealPort(uint32_t base) {
  return std::make_unique<UnavailablePort>(base);
}

}  // namespace ombrel::link
