// The leading --report=FILE and --fail-map=FILE.png options.
#include "cli/result_options.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "common/run_failure.h"

namespace ombrel::cli {
namespace {

constexpr std::string_view kReport = "--report";
constexpr std::string_view kFailMap = "--fail-map";

// The commands that identify the module or read its port.
constexpr const char* kReportCommands[] = {"-p", "-t", "-s", "-d", "-c", "-r", "-w", "-m", "-o"};
constexpr const char* kMapCommands[] = {"-t", "-s", "-d"};

bool IsOption(std::string_view argument, std::string_view option) {
  return argument == option || (argument.substr(0, option.size()) == option &&
                                argument.size() > option.size() && argument[option.size()] == '=');
}

bool EndsWithPng(std::string_view path) {
  if (path.size() < 4) return false;
  std::string suffix(path.substr(path.size() - 4));
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return suffix == ".png";
}

// The value of `argument`, an instance of `option`, checked to be the first.
std::string TakeValue(std::string_view argument, std::string_view option, const char* example,
                      std::string& given) {
  if (argument == option || argument.size() == option.size() + 1) {
    throw RunFailure(
        std::string(option) + " needs a file, as in " + std::string(option) + "=" + example,
        kExitUsage);
  }
  if (!given.empty()) {
    throw RunFailure(std::string(option) + " is given twice (" + given + ", then " +
                         std::string(argument) + "); give it once",
                     kExitUsage);
  }
  given = argument;
  return std::string(argument.substr(option.size() + 1));
}

template <size_t N>
bool Listed(const char* command, const char* const (&commands)[N]) {
  return std::any_of(std::begin(commands), std::end(commands),
                     [&](const char* listed) { return std::strcmp(command, listed) == 0; });
}

// "-t, -s, ..." for the message.
std::string ReportCommandList() {
  std::string list;
  for (const char* command : kReportCommands)
    list += (list.empty() ? "" : ", ") + std::string(command);
  return list;
}

}  // namespace

ResultOptions ReadResultOptions(int argc, const char* const* argv) {
  ResultOptions options;
  std::string reportGiven;
  std::string mapGiven;
  for (; options.firstCommandArgument < argc; ++options.firstCommandArgument) {
    const std::string_view argument = argv[options.firstCommandArgument];
    if (IsOption(argument, kReport)) {
      options.reportPath = TakeValue(argument, kReport, "run.json", reportGiven);
    } else if (IsOption(argument, kFailMap)) {
      options.failMapPath = TakeValue(argument, kFailMap, "cells.png", mapGiven);
      if (!EndsWithPng(options.failMapPath)) {
        throw RunFailure(std::string(argument) +
                             ": the fail map is a PNG file; give a name "
                             "ending in .png",
                         kExitUsage);
      }
    } else if (IsOption(argument, "--port") && !(reportGiven.empty() && mapGiven.empty())) {
      throw RunFailure(std::string(argument) + " comes after " +
                           (reportGiven.empty() ? mapGiven : reportGiven) + ": --port comes first",
                       kExitUsage);
    } else {
      break;
    }
  }
  return options;
}

void CheckResultOptions(const ResultOptions& options, const char* command) {
  if (command == nullptr) {
    throw RunFailure(
        std::string(options.reportPath.empty() ? kFailMap : kReport) +
            " needs a command after it, as in " +
            (options.reportPath.empty() ? "--fail-map=cells.png -d" : "--report=run.json -t"),
        kExitUsage);
  }
  const std::string shown = command;
  if (!options.reportPath.empty() && !Listed(command, kReportCommands)) {
    throw RunFailure("--report is for the commands that talk to the module (" +
                         ReportCommandList() + "), not " + shown,
                     kExitUsage);
  }
  if (!options.failMapPath.empty() && !Listed(command, kMapCommands)) {
    throw RunFailure("--fail-map is for -t, -s and -d, not " + shown, kExitUsage);
  }
}

}  // namespace ombrel::cli
