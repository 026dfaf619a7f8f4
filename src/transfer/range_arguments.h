// Addresses, ranges, data values and file arguments of "-r" and "-w".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::transfer {

// An address argument. A number that does not fit in 32 bits keeps a value
// outside every memory, so it is always refused.
struct AddressArgument {
  int64_t address = -1;         // signed 32-bit reading, or outside int32 when too long
  bool hasNumber = false;       // false: no hexadecimal digit where the number begins
  uint64_t shown = 0xFFFFFFFF;  // what the out-of-range message prints
  size_t used = 0;              // characters read; those after it are ignored
};

struct RangeArgument {
  bool readable = false;  // both numbers read, with '-' right after the first
  int64_t start = -1;
  int64_t end = -1;
  size_t used = 0;        // characters read, as far as the reading got
  size_t dash = 0;        // position of the '-' after the start, when read
  bool hasStart = false;  // a number where the range begins
};

// A data value as read: its low 8 bits and the characters that gave it.
struct DataValueArgument {
  std::optional<uint8_t> value;  // nullopt when the text holds no number
  size_t used = 0;
};

AddressArgument ParseAddress(std::string_view text);
RangeArgument ParseRange(std::string_view text);
// Low 8 bits of the number read, whatever its size or sign; nullopt when
// the text holds no number.
std::optional<uint8_t> ParseDataValue(std::string_view text);
DataValueArgument ReadDataValue(std::string_view text);

bool IsValidAddress(int64_t address);
bool IsValidRange(int64_t start, int64_t end);
bool IsValidRange(const RangeArgument& range);

// The text from its second character on: the first is dropped whatever it is.
std::string FileNameOf(std::string_view argument);

bool ContainsDash(std::string_view argument);

}  // namespace ombrel::transfer
