// The usage text and the version line.
#include "cli/usage_text.h"

#include <algorithm>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include "port/windows/library_search.h"
#endif

#include "cli/leading_options.h"

namespace ombrel::cli {
namespace {

const char* programUsageLine = nullptr;

constexpr const char* kManualText = "-> the manual: every command, option, message and status\n";
#ifdef _WIN32
// The zip keeps the manual beside ombrel.exe, whatever the current folder
// is, so its line names it by full path.
std::string ManualLine() {
  std::string manual = port::BesideProgram("docs\\ombrel.txt");
  manual.resize(std::max<size_t>(manual.size() + 1, 20), ' ');
  return manual + kManualText;
}
#else
std::string ManualLine() {
  return std::string("man ombrel          ") + kManualText;
}
#endif

// The leading options, from their table, and where to read more; after the commands.
void PrintLeadingOptions() {
  for (const LeadingOption& option : LeadingOptionTable()) {
    std::printf("%-20s-> %s\n", UsageFormOf(option).c_str(), option.usage);
  }
  std::fputs(ManualLine().c_str(), stdout);
  if (programUsageLine != nullptr) std::fputs(programUsageLine, stdout);
}

}  // namespace

void SetProgramUsageLine(const char* line) {
  programUsageLine = line;
}

void PrintUsage() {
  static const char* const kLines[] = {
      "Ombrel usage:\n",
      "-c                  -> clear the memory\n",
      "-h                  -> help\n",
      "-v                  -> version information\n",
      "-s                  -> test the SRAM and scan chain in slow mode\n",
      "-t                  -> test the SRAM and scan chain\n",
      "-o                  -> check the outputs\n",
      "-r address          -> read single memory location\n",
      "-r range            -> read memory range  example range: 80-8f\n",
      "-r range -filename  -> read memory range and write it to the file (binary)\n",
      "-w address data     -> write single memory location with the value data\n",
      "-w range data       -> write the memory range with the value data\n",
      "-w -filename        -> write memory with data from the file\n",
      "-w range -filename  -> write memory range with data from the binary file\n",
      "-d                  -> diagnose the data lines, the address lines and every cell\n",
      "-p                  -> probe: identify the module and show its memory, write nothing\n",
      "-c range            -> clear the memory range\n",
      "-m -filename        -> compare the memory with the file\n",
      "-m range -filename  -> compare the memory range with the file\n",
  };
  for (const char* line : kLines) std::fputs(line, stdout);
  PrintLeadingOptions();
  std::fputs("\n*** NOTE:  the filenames must start with the '-' character   ***\n", stdout);
}

void PrintVersion() {
  std::fputs("Version 1.3 - for use with a Korvane board and a PnP Ombrel module in the Xilinx\n",
             stdout);
}

}  // namespace ombrel::cli
