// A simulated board for whole runs of ombrel-sim: a scratch folder with the
// module's SRAM image and port log in it, and the run's options made once.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_runner.h"

namespace ombrel::test {

class SimulatedBoardTest : public testing::Test {
 protected:
  // ombrel-sim in the folder with `arguments` after the board's options:
  // --sim-pnp (unless `pnp` is ""), --sim-sram (the folder's image, or
  // `sram` when it is set) and --sim-log (when `logged`).
  RunResult Run(std::vector<std::string> arguments) const {
    return RunOn(sram.empty() ? Sram() : sram, std::move(arguments));
  }
  // The same with the SRAM option's value given for this run.
  RunResult RunOn(const std::string& sramOption, std::vector<std::string> arguments) const;

  std::string Sram() const { return folder.File("sram.bin"); }
  std::string LogPath() const { return folder.File("port.log"); }
  bool PortTouched() const { return FileExists(LogPath()); }
  std::vector<std::string> Log() const { return ReadLog(LogPath()).lines; }
  std::string Image() const { return ReadWholeFile(Sram()); }
  void SetImage(const std::string& bytes) const { WriteWholeFile(Sram(), bytes); }
  void SetFile(const std::string& name, const std::string& bytes) const {
    WriteWholeFile(folder.File(name), bytes);
  }
  // `size` bytes counting up from `from`.
  static std::string Counting(size_t size, int from = 0);

  std::string pnp = "44";  // 8-bit words, 256 of them
  std::string sram;        // "": the folder's image; else the option's value ("none")
  bool logged = true;
  ScratchFolder folder;
};

}  // namespace ombrel::test
