// The leading --format=FORMAT option: the format of the run's image files.
#pragma once

#include <optional>

#include "cli/leading_options.h"
#include "image/image_format.h"

namespace ombrel::cli {

// The leading option's row: --format=FORMAT taken into the options. A
// missing or unknown FORMAT throws RunFailure with the usage status.
void TakeFormatOption(const GivenOption& given, LeadingOptions& options);

// Makes `format` the run's before the command runs. A format given to a
// command that names no image file throws RunFailure with the usage status,
// before the port is touched; an unknown option is left to the front end.
// argv[1] is the command.
void ApplyFormatOption(std::optional<image::ImageFormat> format, int argc, char** argv);

}  // namespace ombrel::cli
