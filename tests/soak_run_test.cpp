// A seeded random soak: a long sequence of commands against one simulated
// board, with faults switched in and out, checked against a model of the
// memory and of the folder's files kept here. Seeded, so a failure repeats:
// OMBREL_SOAK_SEED and OMBREL_SOAK_STEPS choose another sequence.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>

#include "sim_runner.h"

namespace ombrel::test {
namespace {

constexpr int kWords = 256;  // PnP 44: 8-bit words, 8 address bits
const char* const kNames[] = {"a.bin", "b.bin", "c.bin", "sub"};

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

unsigned EnvironmentNumber(const char* name, unsigned fallback) {
  const char* text = std::getenv(name);
  return text != nullptr ? static_cast<unsigned>(std::strtoul(text, nullptr, 0)) : fallback;
}

// The faults in effect, as the board applies them.
struct Faults {
  std::optional<std::pair<unsigned, uint8_t>> stuckWord;  // address, value read
  std::optional<std::pair<int, int>> stuckBit;            // bit, level
  std::optional<int> addressLine;                         // stuck at 0
  int ackDelay = 0;

  std::vector<std::string> Options() const {
    std::vector<std::string> options;
    if (stuckWord) {
      options.push_back("--sim-fault=word=" + Hex(stuckWord->first) + ":" + Hex(stuckWord->second));
    }
    if (stuckBit) {
      options.push_back("--sim-fault=bit=" + std::to_string(stuckBit->first) + ":" +
                        std::to_string(stuckBit->second));
    }
    if (addressLine) options.push_back("--sim-fault=address=" + std::to_string(*addressLine));
    if (ackDelay > 0) options.push_back("--sim-fault=ack-delay=" + std::to_string(ackDelay));
    return options;
  }
  unsigned Physical(unsigned address) const {
    return addressLine ? address & ~(1u << *addressLine) : address;
  }
};

// Public: the test picks its steps through member pointers.
class SoakRunTest : public testing::Test {
 public:
  void SetUp() override {
    std::filesystem::create_directory(folder.File("sub"));
    files["sub"] = std::nullopt;  // a folder: opens, but cannot be read
  }

  // The board and the folder against the model.
  void ExpectMatchesModel() {
    const std::string image = ReadWholeFile(folder.File("sram.bin"));
    if (FileExists(folder.File("sram.bin"))) {
      EXPECT_EQ(image, std::string(memory.begin(), memory.end()));
    }
    std::map<std::string, std::optional<std::string>> seen;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      const std::string name = entry.path().filename().string();
      if (name == "sram.bin" || name == "state" || name.starts_with(".")) continue;
      if (entry.is_directory()) {
        seen[name] = std::nullopt;
      } else {
        seen[name] = ReadWholeFile(entry.path().string());
      }
    }
    EXPECT_EQ(seen, files);
  }

  uint8_t ReadBack(unsigned address) const {
    uint8_t word = memory[faults.Physical(address)];
    if (faults.stuckWord && faults.stuckWord->first == address) word = faults.stuckWord->second;
    if (faults.stuckBit) {
      const uint8_t bit = static_cast<uint8_t>(1u << faults.stuckBit->first);
      word = faults.stuckBit->second ? (word | bit) : (word & ~bit);
    }
    return word;
  }
  void Store(unsigned address, uint8_t value) { memory[faults.Physical(address)] = value; }

  RunResult Run(const std::vector<std::string>& command,
                const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments{"--sim-pnp=44", "--sim-sram=" + folder.File("sram.bin")};
    const std::vector<std::string> options = faults.Options();
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.insert(arguments.end(), command.begin(), command.end());
    return RunSim(folder.path(), arguments);
  }

  unsigned Address() { return std::uniform_int_distribution<unsigned>(0, kWords + 15)(rng); }
  std::pair<unsigned, unsigned> Range() {
    unsigned start = Address(), end = Address();
    if (Chance(0.8) && start > end) std::swap(start, end);
    return {start, end};
  }
  static bool IsValid(const std::pair<unsigned, unsigned>& range) {
    return range.first < range.second && range.second < kWords;
  }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng); }
  uint8_t Byte() { return static_cast<uint8_t>(rng()); }
  std::string Name() { return kNames[rng() % std::size(kNames)]; }

  void SwitchFaults() {
    faults = Faults{};
    if (Chance(0.5)) return;
    if (Chance(0.5)) faults.stuckWord = {Address() % kWords, Byte()};
    if (Chance(0.4)) faults.stuckBit = {static_cast<int>(rng() % 8), static_cast<int>(rng() % 2)};
    if (Chance(0.3)) faults.addressLine = static_cast<int>(rng() % 8);
    if (Chance(0.2)) faults.ackDelay = 1 + static_cast<int>(rng() % 3);
  }

  void WriteWord();
  void Fill();
  void LoadRange();
  void LoadWhole();
  void ReadWord();
  void Dump();
  void ReadToFile();
  void Clear();
  void Refused();
  void SilentModuleDuringARead();
  void MakeFile();

  ScratchFolder folder;
  std::mt19937 rng;
  std::vector<uint8_t> memory = std::vector<uint8_t>(kWords, 0);
  std::map<std::string, std::optional<std::string>> files;  // nullopt: a folder
  Faults faults;
};

void SoakRunTest::WriteWord() {
  const unsigned address = Address();
  const bool number = Chance(0.9);
  const uint8_t value = Byte();
  const RunResult result = Run({"-w", Hex(address), number ? Hex(value) : "zz"});
  if (address >= kWords) {
    EXPECT_EQ(result.out,
              "Address " + Hex(address) + " is out of the range for this SRAM (0-ff)\n");
    EXPECT_EQ(result.status, 1);
  } else if (!number) {
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 1);
  } else {
    EXPECT_EQ(result.out, "Writing " + Hex(value) + " to address " + Hex(address) + "\n");
    EXPECT_EQ(result.status, 0);
    Store(address, value);
  }
}

void SoakRunTest::Fill() {
  const auto range = Range();
  const uint8_t value = Byte();
  const RunResult result = Run({"-w", Hex(range.first) + "-" + Hex(range.second), Hex(value)});
  if (!IsValid(range)) {
    EXPECT_EQ(result.out, "Problems parsing the range.  Both values should be between (0-ff)\n");
    EXPECT_EQ(result.status, 1);
    return;
  }
  EXPECT_EQ(result.out, "Writing " + Hex(value) + " to addresses " + Hex(range.first) +
                            " through " + Hex(range.second) + "\n");
  EXPECT_EQ(result.status, 0);
  for (unsigned a = range.first; a <= range.second; ++a) Store(a, value);
}

void SoakRunTest::LoadRange() {
  const auto range = Range();
  const std::string name = Name();
  const RunResult result = Run({"-w", Hex(range.first) + "-" + Hex(range.second), "-" + name});
  const auto file = files.find(name);
  if (file == files.end()) {
    EXPECT_EQ(result.out, "couldn't open the file -" + name + " to read memory f rom\n");
    EXPECT_EQ(result.status, 1);
  } else if (!IsValid(range)) {
    EXPECT_EQ(result.out, "Problems parsinq the ranqe.  Both values should be between (0-ff)\n");
    EXPECT_EQ(result.status, 1);
  } else if (!file->second) {
    EXPECT_EQ(result.status, 1);  // a folder cannot be read: nothing written
    EXPECT_NE(result.err.find("cannot read sub"), std::string::npos) << result.err;
  } else {
    EXPECT_EQ(result.out, "Writing to addresses " + Hex(range.first) + " through " +
                              Hex(range.second) + " from file " + name + "\n");
    EXPECT_EQ(result.status, 0);
    const std::string& bytes = *file->second;
    for (unsigned k = 0; k < bytes.size() && range.first + k <= range.second; ++k) {
      Store(range.first + k, static_cast<uint8_t>(bytes[k]));
    }
  }
}

void SoakRunTest::LoadWhole() {
  const std::string name = Name();
  const RunResult result = Run({"-w", "-" + name});
  const auto file = files.find(name);
  if (file == files.end()) {
    EXPECT_EQ(result.out, "couldn't open the file " + name + " to read memory from\n");
    EXPECT_EQ(result.status, 1);
    return;
  }
  if (!file->second) {
    EXPECT_EQ(result.status, 1);
    return;
  }
  const std::string& bytes = *file->second;
  std::string out = "Writing to the memory from file " + name + ", starting at address zero\n";
  if (bytes.size() > kWords)
    out += "A address (100) that was greater than ff was found in the file\n";
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.status, bytes.size() > kWords ? 1 : 0);
  for (unsigned k = 0; k < bytes.size() && k < kWords; ++k) {
    Store(k, static_cast<uint8_t>(bytes[k]));
  }
}

void SoakRunTest::ReadWord() {
  const unsigned address = Address();
  const RunResult result = Run({"-r", Hex(address)});
  if (address >= kWords) {
    EXPECT_EQ(result.out,
              "Address " + Hex(address) + " is out of the range for this SRAM (0-ff)\n");
    EXPECT_EQ(result.status, 1);
    return;
  }
  EXPECT_EQ(result.out, "Address " + Hex(address) + " - " + Hex(ReadBack(address)) + "\n");
  EXPECT_EQ(result.status, 0);
}

void SoakRunTest::Dump() {
  const auto range = Range();
  const RunResult result = Run({"-r", Hex(range.first) + "-" + Hex(range.second)});
  if (!IsValid(range)) {
    EXPECT_EQ(result.out, "Problems parsing the range.  Both values should be between (0-ff)\n");
    EXPECT_EQ(result.status, 1);
    return;
  }
  std::string out =
      "Reading from addresses " + Hex(range.first) + " through " + Hex(range.second) + "\n";
  char cell[16];
  for (unsigned line = range.first; line <= range.second; line += 16) {
    std::snprintf(cell, sizeof cell, "%.4x:", line);
    out += cell;
    for (unsigned a = line; a < line + 16 && a <= range.second; ++a) {
      std::snprintf(cell, sizeof cell, "%.2x ", ReadBack(a));
      out += cell;
    }
    out += "\n";
  }
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.status, 0);
}

void SoakRunTest::ReadToFile() {
  const auto range = Range();
  const bool reachable = Chance(0.9);
  const std::string name = reachable ? Name() : "no/such/x.bin";
  const RunResult result = Run({"-r", Hex(range.first) + "-" + Hex(range.second), "-" + name});
  const auto file = files.find(name);
  if (!reachable || (file != files.end() && !file->second)) {
    EXPECT_EQ(result.out, "couldn't open the file -" + name + " to write memory to\n");
    EXPECT_EQ(result.status, 1);
  } else if (!IsValid(range)) {
    EXPECT_EQ(result.out, "Problems parsing the range.  Both values should be between (O-ff)\n");
    EXPECT_EQ(result.status, 1);
  } else {
    EXPECT_EQ(result.out, "Reading from addresses " + Hex(range.first) + " through " +
                              Hex(range.second) + "\n");
    EXPECT_EQ(result.status, 0);
    std::string bytes;
    for (unsigned a = range.first; a <= range.second; ++a) {
      bytes.push_back(static_cast<char>(ReadBack(a)));
    }
    files[name] = bytes;
  }
}

void SoakRunTest::Clear() {
  const RunResult result = Run({"-c"});
  EXPECT_EQ(result.out, "Clearing memory:  writing zeros from 0-ff (hex)\n");
  EXPECT_EQ(result.status, 0);
  for (unsigned a = 0; a < kWords; ++a) Store(a, 0);
}

// Wrong argument counts and unknown options: nothing sent, nothing changed.
void SoakRunTest::Refused() {
  const std::vector<std::string> commands[] = {
      {"-r"}, {"-w"}, {"-w", "1", "2", "3"}, {"-r", "1", "2", "3"}, {kUnknownOption}, {"-w", "5"}};
  const std::vector<std::string>& command = commands[rng() % std::size(commands)];
  const RunResult result = Run(command);
  const bool missingFileArgument = command.size() == 2 && command[0] == "-w";
  EXPECT_EQ(result.status, missingFileArgument ? 1 : 2);
}

// The module stops answering part-way: the status says so, and neither an
// old file nor the memory changes, and no new file is left.
void SoakRunTest::SilentModuleDuringARead() {
  const std::string name = Name();
  if (name == "sub") return;
  const RunResult result = Run({"-r", "0-ff", "-" + name}, {"--sim-fault=hang-after=300"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("does not answer"), std::string::npos) << result.err;
}

void SoakRunTest::MakeFile() {
  const std::string name = kNames[rng() % 3];
  std::string bytes(std::uniform_int_distribution<size_t>(0, kWords + 20)(rng), '\0');
  for (char& byte : bytes) byte = static_cast<char>(Byte());
  WriteWholeFile(folder.File(name), bytes);
  files[name] = bytes;
}

TEST_F(SoakRunTest, LongSequenceAgainstAModel) {
  const unsigned seed = EnvironmentNumber("OMBREL_SOAK_SEED", 13);
  const unsigned steps = EnvironmentNumber("OMBREL_SOAK_STEPS", 1200);
  rng.seed(seed);
  using Step = void (SoakRunTest::*)();
  // Weighted: writes and reads most, the module going silent rarely (each
  // costs the one-second bound).
  const std::pair<Step, int> kSteps[] = {
      {&SoakRunTest::WriteWord, 14},  {&SoakRunTest::Fill, 8},      {&SoakRunTest::LoadRange, 8},
      {&SoakRunTest::LoadWhole, 4},   {&SoakRunTest::ReadWord, 14}, {&SoakRunTest::Dump, 6},
      {&SoakRunTest::ReadToFile, 10}, {&SoakRunTest::Clear, 1},     {&SoakRunTest::Refused, 5},
      {&SoakRunTest::MakeFile, 6},
  };
  std::vector<int> weights;
  for (const auto& step : kSteps) weights.push_back(step.second);
  std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
  for (unsigned i = 0; i < steps; ++i) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(i));
    if (i % 25 == 0) SwitchFaults();
    if (i % 400 == 399) {
      SilentModuleDuringARead();
    } else {
      (this->*kSteps[pick(rng)].first)();
    }
    ExpectMatchesModel();
    if (HasFailure()) break;  // the first difference is the one to look at
  }
}

}  // namespace
}  // namespace ombrel::test
