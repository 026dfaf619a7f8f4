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

bool EndsWithPng(std::string_view path) {
  if (path.size() < 4) return false;
  std::string suffix(path.substr(path.size() - 4));
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return suffix == ".png";
}

// The file named by `given`, an instance of `option`.
std::string FileOf(const GivenOption& given, std::string_view option, const char* example) {
  if (!given.value || given.value->empty()) {
    throw RunFailure(
        std::string(option) + " needs a file, as in " + std::string(option) + "=" + example,
        kExitUsage);
  }
  return std::string(*given.value);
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

void TakeReportOption(const GivenOption& given, LeadingOptions& options) {
  options.reportPath = FileOf(given, kReport, "run.json");
}

void TakeFailMapOption(const GivenOption& given, LeadingOptions& options) {
  options.failMapPath = FileOf(given, kFailMap, "cells.png");
  if (!EndsWithPng(options.failMapPath)) {
    throw RunFailure(
        std::string(given.argument) + ": the fail map is a PNG file; give a name ending in .png",
        kExitUsage);
  }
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
