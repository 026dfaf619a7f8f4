// Opening the image file and reading the range of "-w RANGE -FILE" and "-m RANGE -FILE".
#pragma once

#include <string>
#include <string_view>

#include "transfer/image_file.h"
#include "transfer/range_arguments.h"

namespace ombrel::transfer {

// The file is opened before the range is judged, as the write has always
// done; each refusal prints its line (and, for the file, its reason) and
// returns false. `range` is rangeText as read; the notes on it are the
// caller's. `option` ("-w", "-m") names the command in a hint.
bool OpenRangeImage(std::string_view option, std::string_view rangeText, const RangeArgument& range,
                    std::string_view fileArgument, InputImage& image);

}  // namespace ombrel::transfer
