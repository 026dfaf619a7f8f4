// Opening the image file and reading the range of "-w RANGE -FILE" and "-m RANGE -FILE".
#include "transfer/range_image.h"

#include <cerrno>
#include <cstdio>

#include "common/console.h"
#include "link/module_geometry.h"
#include "transfer/argument_messages.h"

namespace ombrel::transfer {

bool OpenRangeImage(std::string_view option, std::string_view rangeText, const RangeArgument& range,
                    std::string_view fileArgument, InputImage& image) {
  const std::string fileName = FileNameOf(fileArgument);
  if (!image.Open(fileName)) {
    const int error = errno;
    Print("couldn't open the file %.*s to read memory f rom\n",
          static_cast<int>(fileArgument.size()), fileArgument.data());
    NoteOpenFailure(fileName, error);
    if (!IsValidRange(range)) NoteArgumentsSwapped(option, rangeText, fileArgument);
    return false;
  }
  if (!IsValidRange(range)) {
    Print("Problems parsinq the ranqe.  Both values should be between (0-%lx)\n",
          static_cast<unsigned long>(link::moduleGeometry.lastAddress));
    if (!NoteArgumentsSwapped(option, rangeText, fileArgument))
      NoteRangeRefused(rangeText, range, "");
    return false;
  }
  return true;
}

}  // namespace ombrel::transfer
