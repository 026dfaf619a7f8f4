// What the fuzz targets share: a simulated board whose port is watched,
// the programs' front end run on it, and a scratch folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_config.h"

namespace ombrel::fuzz {

// What the port saw during one run.
struct PortWatch {
  bool opened = false;
  uint64_t dataWrites = 0;
  uint8_t lastData = 0;
};

// Ends the process with a finding when `holds` is false.
void Require(bool holds, const char* what);

// Small modules, so that one input runs in milliseconds: 1 to 32768 words,
// words of 0 to 8 bits, and two the memory commands refuse (16-bit words).
uint8_t PnpChoice(uint8_t selector);

// ombrel-sim's front end after its --sim- options (its leading options,
// then the command) on `arguments`, on a simulated board of `config` at the
// base --port names, watched into `watch`; it is powered up only for a
// command that uses the port, as the real port is. Run failures become their
// status, as the programs make them; `failure` receives the failure's text.
// The board is released afterwards.
int RunProgram(const sim::SimConfig& config, const std::vector<std::string>& arguments,
               PortWatch& watch, std::string& failure);

// Whether `status` is one the README documents for a run without signals.
bool IsDocumentedStatus(int status);

// Checks what every run must leave: the data register back at its nibble
// when the port was touched, and no access beyond the two registers.
void RequireOrderlyEnd(const PortWatch& watch, uint8_t initialData, int status,
                       const std::string& failure);

// Splits `bytes` at NUL bytes into at most `most` texts; every '/' becomes
// '_', so that a file name stays inside the current folder.
std::vector<std::string> SplitArguments(const uint8_t* bytes, size_t size, size_t most);

// A fresh folder made once per process; the targets work inside it.
const std::string& ScratchFolder();

// `name` inside the scratch folder.
std::string ScratchPath(const std::string& name);

// Makes the scratch folder's "work" and "board" folders and enters "work",
// where the file arguments of a run land.
void EnterScratchWork();

// The whole contents of a file, or "" when it cannot be read.
std::string ReadFile(const std::string& path);

// RunProgram on a board of `config`, then RequireOrderlyEnd.
int RunWatched(const sim::SimConfig& config, const std::vector<std::string>& arguments);

// Removes everything in `folder` except the names in `keep`.
void EmptyFolder(const std::string& folder, const std::vector<std::string>& keep = {});

// Sends standard output to /dev/null: the front end's texts are not what a
// target checks (libFuzzer's -close_fd_mask=3 quiets standard error too).
void SilenceOutput();

}  // namespace ombrel::fuzz
