// Opening the image file and reading the range of "-w RANGE -FILE" and "-m RANGE -FILE".
#include "transfer/range_image.h"

#include <cerrno>
#include <cstdio>

#include "common/console.h"
#include "link/module_geometry.h"
#include "transfer/argument_messages.h"

namespace ombrel::transfer {

bool OpenRangeImage(std::string_view rangeText, std::string_view fileArgument, InputImage& image,
                    std::string& fileName, RangeArgument& range) {
  fileName = FileNameOf(fileArgument);
  if (!image.Open(fileName)) {
    const int error = errno;
    Print("couldn't open the file %.*s to read memory f rom\n",
          static_cast<int>(fileArgument.size()), fileArgument.data());
    NoteOpenFailure(fileName, error);
    return false;
  }
  range = ParseRange(rangeText);
  if (!IsValidRange(range)) {
    Print("Problems parsinq the ranqe.  Both values should be between (0-%lx)\n",
          static_cast<unsigned long>(link::moduleGeometry.lastAddress));
    NoteRangeRefused(rangeText, range, "");
    return false;
  }
  NoteRangeRead(rangeText, range);
  return true;
}

}  // namespace ombrel::transfer
