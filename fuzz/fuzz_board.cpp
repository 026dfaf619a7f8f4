// What the fuzz targets share: a simulated board whose port is watched,
// the real front end run on it, and a scratch folder.
#include "fuzz_board.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>

#include "cli/front_end.h"
#include "common/interrupt_signal.h"
#include "common/run_failure.h"
#include "link/open_port.h"
#include "sim/simulated_front_end.h"
#include "sim/simulated_port.h"

namespace ombrel::fuzz {
namespace {

// What the link layer says of an access beyond the two registers.
constexpr const char* kStrayAccess = "is not the data";

// The simulated port, with every access the port layer lets through counted.
class WatchedPort : public port::PortBackend {
 public:
  WatchedPort(const sim::SimConfig& config, uint32_t base, PortWatch& watch)
      : inner_(config, base), watch_(watch) {
    watch_.opened = true;
  }
  uint8_t ReadData() override { return inner_.ReadData(); }
  void WriteData(uint8_t value) override {
    ++watch_.dataWrites;
    watch_.lastData = value;
    inner_.WriteData(value);
  }
  uint8_t ReadStatus() override { return inner_.ReadStatus(); }
  uint32_t Base() const override { return inner_.Base(); }
  std::string Describe() const override { return inner_.Describe(); }
  void MarkOperation(const char* name) override { inner_.MarkOperation(name); }

 private:
  sim::SimulatedPort inner_;
  PortWatch& watch_;
};

}  // namespace

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::abort();
}

uint8_t PnpChoice(uint8_t selector) {
  // PnP byte: address width in bits 3-7, word width 2^(k-1) from bits 0-2.
  static constexpr uint8_t kChoices[] = {0x04, 0x0c, 0x10, 0x24, 0x3b, 0x44, 0x7c,
                                         0x19, 0x2a, 0x33, 0x45, 0x46, 0x4c, 0x7b};
  return kChoices[selector % sizeof kChoices];
}

int RunProgram(const sim::SimConfig& config, const std::vector<std::string>& arguments,
               PortWatch& watch, std::string& failure) {
  std::vector<std::string> texts{"ombrel-sim"};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  sim::SimOptions options;
  options.config = config;
  watch = PortWatch{};
  ClearInterrupt();
  // As the programs run it: guarded, so that the run's report and fail map
  // are written and their sinks removed.
  const int status = cli::RunGuarded([&] {
    try {
      return sim::RunSimulatedFrontEnd(options, static_cast<int>(texts.size()), argv.data(),
                                       [&watch](const sim::SimConfig& board, uint32_t base) {
                                         return std::make_unique<WatchedPort>(board, base, watch);
                                       });
    } catch (const RunFailure& caught) {
      failure = caught.what();
      throw;
    }
  });
  link::InstallPortBackend(nullptr);
  return status;
}

bool IsDocumentedStatus(int status) {
  return status == kExitSuccess || status == kExitFailure || status == kExitUsage ||
         status == kExitTestFailed;
}

void RequireOrderlyEnd(const PortWatch& watch, uint8_t initialData, int status,
                       const std::string& failure) {
  Require(IsDocumentedStatus(status), "a status the README does not document");
  Require(failure.find(kStrayAccess) == std::string::npos,
          "an access beyond the data and status registers");
  if (watch.dataWrites > 0) {
    Require(watch.lastData == (initialData & 0x0F), "data register not back at its nibble");
  }
}

std::vector<std::string> SplitArguments(const uint8_t* bytes, size_t size, size_t most) {
  std::vector<std::string> texts;
  if (most == 0) return texts;
  texts.emplace_back();
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] == 0) {
      if (texts.size() == most) break;
      texts.emplace_back();
      continue;
    }
    texts.back().push_back(bytes[i] == '/' ? '_' : static_cast<char>(bytes[i]));
  }
  return texts;
}

namespace {

// The scratch folder, removed with all it holds when the process exits
// (libFuzzer's end of a bounded run is exit(), which destroys this too).
// A process killed by a finding leaves it, with the files of that input.
class OwnedScratchFolder {
 public:
  OwnedScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ombrel-fuzz-XXXXXX").string();
    Require(mkdtemp(pattern.data()) != nullptr, "cannot make a scratch folder");
    path_ = pattern;
  }
  ~OwnedScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  OwnedScratchFolder(const OwnedScratchFolder&) = delete;
  OwnedScratchFolder& operator=(const OwnedScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

const std::string& ScratchFolder() {
  static const OwnedScratchFolder folder;
  return folder.path();
}

std::string ScratchPath(const std::string& name) {
  return ScratchFolder() + "/" + name;
}

void EnterScratchWork() {
  std::filesystem::create_directories(ScratchPath("work"));
  std::filesystem::create_directories(ScratchPath("board"));
  Require(chdir(ScratchPath("work").c_str()) == 0, "cannot enter the scratch folder");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

int RunWatched(const sim::SimConfig& config, const std::vector<std::string>& arguments) {
  PortWatch watch;
  std::string failure;
  const int status = RunProgram(config, arguments, watch, failure);
  // A refusal may quote an argument that holds the words.
  for (const std::string& argument : arguments) {
    if (argument.find(kStrayAccess) != std::string::npos) failure.clear();
  }
  RequireOrderlyEnd(watch, config.initialData, status, failure);
  return status;
}

void EmptyFolder(const std::string& folder, const std::vector<std::string>& keep) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename().string();
    bool kept = false;
    for (const std::string& k : keep) kept = kept || k == name;
    if (!kept) std::filesystem::remove_all(entry.path(), ignored);
  }
}

void SilenceOutput() {
  const int null = open("/dev/null", O_WRONLY);
  Require(null >= 0, "cannot open /dev/null");
  std::fflush(stdout);
  dup2(null, STDOUT_FILENO);
  close(null);
}

}  // namespace ombrel::fuzz
