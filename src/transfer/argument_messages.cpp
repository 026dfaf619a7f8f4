// Messages on standard error that go with refused arguments and files of the memory commands.
#include "transfer/argument_messages.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/notice.h"
#include "common/run_failure.h"
#include "link/module_geometry.h"

namespace ombrel::transfer {
namespace {

std::string Quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

std::string Hex(int64_t value) {
  char text[24];
  if (value < 0) {
    std::snprintf(text, sizeof text, "-%llx", static_cast<unsigned long long>(-value));
  } else {
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  }
  return text;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\n\v\f\r");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\n\v\f\r");
  return text.substr(first, last - first + 1);
}

// The number that follows a separator other than '-' ("..8f", ":8f",
// " - 8f"), as typed, or "" when none does.
std::string_view NumberAfterSeparator(std::string_view rest) {
  size_t position = rest.find_first_not_of(" .:,;~_-\t");
  if (position == 0 || position == std::string_view::npos) return {};
  size_t end = position;
  if (rest.substr(position, 2) == "0x" || rest.substr(position, 2) == "0X") end += 2;
  const size_t digits = end;
  while (end < rest.size() && IsHexDigit(rest[end])) ++end;
  if (end == digits || !IsBlank(rest.substr(end))) return {};
  return rest.substr(position, end - position);
}

// "; a range is written 80-8f" when the rest names a range's end.
std::string RangeMeant(std::string_view read, std::string_view rest) {
  const std::string_view end = NumberAfterSeparator(rest);
  if (end.empty()) return "";
  return "; a range is written " + std::string(Trimmed(read)) + "-" + std::string(end);
}

std::string RestIgnored(std::string_view text, size_t used) {
  return Quoted(text.substr(used)) + " after it is ignored";
}

int64_t LastAddress() {
  return link::moduleGeometry.lastAddress;
}

std::string OneAddressForm(std::string_view option, const std::string& address) {
  if (option == "-r") return "use -r " + address;
  if (option == "-w") return "use -w " + address + " DATA";
  if (option == "-c") return "use -w " + address + " 0";
  return "";
}

}  // namespace

int WrongArgumentCount(std::string_view option) {
  const std::string name(option);
  const char* forms = name == "-r"   ? "ADDRESS, RANGE, or RANGE -FILE"
                      : name == "-m" ? "-FILE or RANGE -FILE"
                                     : "ADDRESS DATA, RANGE DATA, -FILE, or RANGE -FILE";
  Notice(name + " takes " + forms + " (see ombrel -h)");
  return kExitUsage;
}

void NoteMissingNumber(std::string_view argument) {
  Notice("'" + std::string(argument) + "' holds no hexadecimal number");
}

void NoteOpenFailure(const std::string& fileName, int error) {
  if (fileName.empty()) {
    Notice("a file argument of '-' alone names no file");
    return;
  }
  Notice(SystemErrorText("cannot open " + fileName, error));
}

void NoteFileArgumentWithoutDash(std::string_view argument) {
  const std::string text(argument);
  Notice("'" + text + "' is not a file argument: file names start with -, as in -" + text);
}

void NoteAddressRead(std::string_view text, const AddressArgument& address, ArgumentNotes& notes) {
  if (!address.hasNumber || IsBlank(text.substr(address.used))) return;
  const std::string_view read = text.substr(0, address.used);
  const std::string_view rest = text.substr(address.used);
  notes.push_back({"the address " + Quoted(text) + " was read as " + std::string(Trimmed(read)) +
                   "; " + RestIgnored(text, address.used) + RangeMeant(read, rest)});
}

void NoteRangeRead(std::string_view text, const RangeArgument& range, ArgumentNotes& notes) {
  if (!range.readable || IsBlank(text.substr(range.used))) return;
  notes.push_back({"the range " + Quoted(text) + " was read as " +
                   std::string(Trimmed(text.substr(0, range.used))) + "; " +
                   RestIgnored(text, range.used)});
}

AddressArgument ReadAddressNoted(std::string_view text, ArgumentNotes& notes) {
  const AddressArgument address = ParseAddress(text);
  if (IsValidAddress(address.address)) NoteAddressRead(text, address, notes);
  return address;
}

RangeArgument ReadRangeNoted(std::string_view text, ArgumentNotes& notes) {
  const RangeArgument range = ParseRange(text);
  if (IsValidRange(range)) NoteRangeRead(text, range, notes);
  return range;
}

std::string RangeFromAddressHint(int64_t address, std::string_view fileArgument) {
  if (address < 0 || address >= LastAddress()) return "";
  return "; to load a file from address " + Hex(address) + ", give a range: -w " + Hex(address) +
         "-" + Hex(LastAddress()) + " " + std::string(fileArgument);
}

void NoteDataValueRead(std::string_view text, const DataValueArgument& value, int64_t address,
                       ArgumentNotes& notes) {
  if (!value.value || IsBlank(text.substr(value.used))) return;
  char shown[8];
  std::snprintf(shown, sizeof shown, "%x", *value.value);
  std::string note = "the data value " + Quoted(text) + " was read as " + shown + " (the number " +
                     std::string(Trimmed(text.substr(0, value.used))) + ")";
  const std::string file = text.starts_with('-') ? RangeFromAddressHint(address, text) : "";
  note += file.empty() ? "; " + RestIgnored(text, value.used) : file;
  notes.push_back({note});
}

void NoteDataValueNamingFile(std::string_view text, const DataValueArgument& value, int64_t address,
                             ArgumentNotes& notes) {
  if (!value.value || !text.starts_with('-') || !IsBlank(text.substr(value.used))) return;
  const std::string name = FileNameOf(text);
  std::error_code error;
  if (name.empty() || !std::filesystem::exists(name, error)) return;
  char shown[8];
  std::snprintf(shown, sizeof shown, "%x", *value.value);
  const std::string hint = RangeFromAddressHint(address, text);
  notes.push_back({"the data value " + Quoted(text) + " was read as " + shown + " (the number " +
                   std::string(Trimmed(text)) + "), though a file " + name + " is here" +
                   (hint.empty() ? "" : hint)});
}

void NoteLongerFile(const std::string& fileName, int64_t start, int64_t end, ArgumentNotes& notes) {
  const std::string count = std::to_string(end - start + 1);
  notes.push_back({fileName + " holds more than the " + count + " words of the range " +
                       Hex(start) + "-" + Hex(end) + ": only its first " + count + " are taken",
                   false});
}

bool NoteArgumentsSwapped(std::string_view option, std::string_view first,
                          std::string_view second) {
  if (!first.starts_with('-') || !ParseRange(second).readable) return false;
  Notice("the range goes before the file: " + std::string(option) + " " +
         std::string(Trimmed(second)) + " " + std::string(first));
  return true;
}

void NoteRangeRefused(std::string_view text, const RangeArgument& range, std::string_view option) {
  const std::string shown = "the range " + Quoted(text);
  if (!range.hasStart) {
    Notice(shown + " has no hexadecimal number before its '-'");
    return;
  }
  const std::string start(Trimmed(text.substr(0, range.dash == 0 ? range.used : range.dash)));
  if (range.dash == 0) {
    const std::string_view rest = text.substr(range.used);
    const std::string meant = RangeMeant(start, rest);
    if (IsBlank(rest)) {
      Notice(shown + " has nothing after its start " + start);
    } else {
      Notice(shown + " has no '-' right after its start " + start + meant);
    }
    return;
  }
  if (!range.readable) {
    Notice(shown + " has no end after the '-'");
    return;
  }
  const std::string end(Trimmed(text.substr(range.dash + 1, range.used - range.dash - 1)));
  const std::string last = Hex(LastAddress());
  if (range.start < 0) {
    Notice(shown + ": its start " + start + " is below 0");
  } else if (range.start > LastAddress()) {
    Notice(shown + ": its start " + start + " is past the memory's last address " + last);
  } else if (range.start == range.end) {
    const std::string form = OneAddressForm(option, Hex(range.start));
    Notice(shown + " names one address" +
           (form.empty() ? "; a range names at least two" : ": " + form));
  } else if (range.start > range.end) {
    Notice(shown + ": its start " + start + " is after its end " + end);
  } else if (range.end > LastAddress()) {
    Notice(shown + ": its end " + end + " is past the memory's last address " + last);
  }
}

void NoteWriteWithoutData(std::string_view argument) {
  const AddressArgument address = ParseAddress(argument);
  if (!address.hasNumber || !IsBlank(argument.substr(address.used))) {
    NoteFileArgumentWithoutDash(argument);
    return;
  }
  const std::string text(Trimmed(argument));
  Notice("-w " + text + " has no data value: -w " + text + " DATA writes one word, -w " + text +
         "-END DATA fills a range, -w -FILE loads a file");
}

void NoteReadOfTwoAddresses(std::string_view first, std::string_view second) {
  const std::string from(Trimmed(first));
  if (second.starts_with('-')) {
    Notice("to store words in a file, give a range: -r " + from + "-END " + std::string(second));
    return;
  }
  Notice("to read " + from + " through " + std::string(Trimmed(second)) + ", give a range: -r " +
         from + "-" + std::string(Trimmed(second)));
}

}  // namespace ombrel::transfer
