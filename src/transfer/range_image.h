// Opening the image file and reading the range of "-w RANGE -FILE" and "-m RANGE -FILE".
#pragma once

#include <string>
#include <string_view>

#include "transfer/image_file.h"
#include "transfer/range_arguments.h"

namespace ombrel::transfer {

// The file is opened before the range is read, as the write has always done;
// each refusal prints its line (and, for the file, its reason) and returns
// false.
bool OpenRangeImage(std::string_view rangeText, std::string_view fileArgument, InputImage& image,
                    std::string& fileName, RangeArgument& range);

}  // namespace ombrel::transfer
