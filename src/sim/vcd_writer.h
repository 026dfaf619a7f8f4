// A Value Change Dump of the port's lines, one time step per port access.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace ombrel::sim {

// Each line of the data register (clock, shift, execute, data-out, the
// preserved nibble's four bits) and of the status register (acknowledge,
// data-in, the two output bits) is its own one-bit signal, so readers that
// take only one-bit wires accept the file. A string signal, "operation",
// names each operation at its first access. Time step k is the state after
// the k-th port access.
class VcdWriter {
 public:
  // Throws RunFailure when the file cannot be created.
  VcdWriter(const std::string& path, uint8_t data, uint8_t status);
  ~VcdWriter();
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  // `operation` must outlive the next access (the callers pass literals).
  void Mark(const char* operation);
  void DataWritten(uint8_t data);
  void DataRead();
  void StatusRead(uint8_t status);
  // Ends the trace; false, after a message on standard error, when it could
  // not be written whole. Nothing may be recorded afterwards.
  bool Close();

 private:
  // Keeps the errno of the first write that failed.
  void NoteWriteError();

  void Header();
  void Step(uint8_t data, uint8_t status);
  void EmitChanges(uint8_t data, uint8_t status, bool all);

  std::string path_;
  std::FILE* file_;
  uint64_t time_ = 0;
  int writeError_ = 0;
  uint8_t data_;
  uint8_t status_;
  const char* pendingMark_ = nullptr;
};

}  // namespace ombrel::sim
