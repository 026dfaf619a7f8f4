// Runs a fuzz target once over each file given (or each file in a folder
// given), without libFuzzer: the seed corpus and the regression cases as
// an ordinary test, with any compiler.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

void RunOne(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  // Absolute names: a target may change its folder when it starts.
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) inputs.push_back(std::filesystem::absolute(argv[i]));
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  size_t count = 0;
  for (const std::filesystem::path& input : inputs) {
    if (std::filesystem::is_directory(input)) {
      for (const auto& entry : std::filesystem::directory_iterator(input)) {
        RunOne(entry.path());
        ++count;
      }
    } else if (std::filesystem::exists(input)) {
      RunOne(input);
      ++count;
    }
  }
  std::fprintf(stderr, "ran %zu inputs\n", count);
  return 0;
}
