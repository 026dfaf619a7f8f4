// The port backend of ombrel-sim: the simulated module behind the registers.
#pragma once

#include <cstdio>
#include <memory>

#include "port/port_backend.h"
#include "sim/sim_config.h"
#include "sim/simulated_module.h"
#include "sim/sram_store.h"
#include "sim/vcd_writer.h"

namespace ombrel::sim {

// The logs and trace of a run that never opened the port: emptied where
// they are files, so that neither shows an earlier run's accesses. False,
// after a message on standard error, where one cannot be.
bool EmptyUntouchedPortFiles(const SimConfig& config);

// Constructing it powers the board: the log and trace are opened and the
// SRAM image is taken, waiting for another run that holds it.
class SimulatedPort : public port::PortBackend {
 public:
  SimulatedPort(const SimConfig& config, uint32_t base);
  ~SimulatedPort() override;

  uint8_t ReadData() override;
  void WriteData(uint8_t value) override;
  uint8_t ReadStatus() override;
  uint32_t Base() const override { return base_; }
  std::string Describe() const override;
  void MarkOperation(const char* name) override;
  bool MarksOperations() const override { return vcd_ != nullptr; }

  // Ends the port log and the trace; false, after a message on standard
  // error, when either could not be written whole. Accesses after it are
  // no longer recorded.
  bool CloseFiles();

  const SimulatedModule& module() const { return *module_; }
  // Time passes on the board without an access (a USB frame of an adapter).
  void Elapse(uint64_t nanoseconds) { module_->Elapse(nanoseconds); }

 private:
  // The SRAM image, the model and the trace.
  void PowerUp();
  void Log(char kind, uint32_t port, uint8_t value);
  void Note(const std::string& text);

  SimConfig config_;
  uint32_t base_;
  uint8_t data_;
  std::FILE* log_ = nullptr;
  bool logIsStandardStream_ = false;  // log_ is stdout or stderr, not closed here
  int logError_ = 0;                  // errno of the first write to log_ that failed
  void NoteLogError();
  std::unique_ptr<SramStore> sram_;
  std::unique_ptr<SimulatedModule> module_;
  std::unique_ptr<VcdWriter> vcd_;
};

}  // namespace ombrel::sim
