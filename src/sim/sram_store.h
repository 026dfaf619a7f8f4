// The simulated board's SRAM: an image file that lasts between runs.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ombrel::sim {

// One byte per word. A named image is mapped and locked for the store's
// lifetime, so overlapping runs take turns and every write reaches the file.
class SramStore {
 public:
  // `path` kSramNone gives memory that starts at 0 and is discarded. A
  // missing image is created with every word 0; one of another size is
  // refused (RunFailure) and left as it is.
  SramStore(const std::string& path, uint64_t wordCount);
  ~SramStore();
  SramStore(const SramStore&) = delete;
  SramStore& operator=(const SramStore&) = delete;

  std::span<uint8_t> words() { return {static_cast<uint8_t*>(map_), size_}; }

 private:
  void OpenImage(const std::string& path);
  void CreateImage(const std::string& path);

  int fd_ = -1;
  void* map_ = nullptr;
  size_t size_;
};

// $XDG_STATE_HOME/ombrel-sim/sram-HH.bin, or ~/.local/state/ombrel-sim/...
// (on Windows %LOCALAPPDATA%\ombrel-sim\sram-HH.bin),
// named by the PnP byte in two lower-case hex digits.
std::string DefaultSramPath(uint8_t pnpByte);

// Creates the folders of `path` that are missing, private to the user.
void CreateParentFolders(const std::string& path);

// A folder of the image that cannot be made names the image, and the
// option that moves it, after the system's reason.
inline std::string FolderFailure(const std::string& folder, const std::string& image) {
  return "cannot create folder " + folder + " for the simulated SRAM image " + image;
}
inline constexpr const char* kElsewhere = "; give --sim-sram=FILE to keep it elsewhere";

}  // namespace ombrel::sim
