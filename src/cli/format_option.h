// The leading --format=FORMAT option: the format of the run's image files.
#pragma once

#include <optional>
#include <vector>

#include "image/image_format.h"

namespace ombrel::cli {

// Takes --format=FORMAT out of the leading options of `arguments` (the
// program name first, a null pointer last), wherever it stands among them.
// A malformed or unknown FORMAT and a second --format throw RunFailure with
// the usage status.
std::optional<image::ImageFormat> TakeFormatOption(std::vector<char*>& arguments);

// Makes `format` the run's before the command runs. A format given to a
// command that names no image file throws RunFailure with the usage status,
// before the port is touched; an unknown option is left to the front end.
void ApplyFormatOption(std::optional<image::ImageFormat> format, int argc, char** argv);

}  // namespace ombrel::cli
