// Messages on standard error that go with refused arguments and files of the memory commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "transfer/argument_notes.h"
#include "transfer/range_arguments.h"

namespace ombrel::transfer {

// One-line hint for a wrong number of arguments; returns the usage status.
int WrongArgumentCount(std::string_view option);

// Notes on standard error an address argument that held no number.
void NoteMissingNumber(std::string_view argument);

// Why `fileName` could not be opened (`error` is the errno of the open),
// after the command's own line on standard output.
void NoteOpenFailure(const std::string& fileName, int error);

// A file argument given without its leading '-' ("back.bin").
void NoteFileArgumentWithoutDash(std::string_view argument);

// What was read from an address, a range or a data value that holds more
// than its number ("80..8f", "80-8fzz", "-dump.bin"): the part read, the
// part ignored and the form that was probably meant, added to `notes`.
// Nothing when the whole text was read. `address` is the address the data
// value goes to.
void NoteAddressRead(std::string_view text, const AddressArgument& address, ArgumentNotes& notes);
void NoteRangeRead(std::string_view text, const RangeArgument& range, ArgumentNotes& notes);
void NoteDataValueRead(std::string_view text, const DataValueArgument& value, int64_t address,
                       ArgumentNotes& notes);

// The address or range of `text`, with its note from above added only once
// it is known to be in the memory: one outside is refused, not noted.
AddressArgument ReadAddressNoted(std::string_view text, ArgumentNotes& notes);
RangeArgument ReadRangeNoted(std::string_view text, ArgumentNotes& notes);

// "-w 80 -ff" with a file ff here: the value was read whole, but the
// file was perhaps meant. `address` as above.
void NoteDataValueNamingFile(std::string_view text, const DataValueArgument& value, int64_t address,
                             ArgumentNotes& notes);

// A raw file that holds more words than the range it goes to: only the
// first ones are taken. A fact, not a doubt: it stays a note under --strict.
void NoteLongerFile(const std::string& fileName, int64_t start, int64_t end, ArgumentNotes& notes);

// "-r -dump.bin 0-ff": the range and the file argument swapped, when the
// second reads as a range; false when it does not.
bool NoteArgumentsSwapped(std::string_view option, std::string_view first, std::string_view second);

// Why a range was refused, after the command's own line; `option` ("-r")
// names the command for the form that was probably meant.
void NoteRangeRefused(std::string_view text, const RangeArgument& range, std::string_view option);

// The single-word form that "-w ADDRESS -FILE" comes close to: a range.
std::string RangeFromAddressHint(int64_t address, std::string_view fileArgument);

// "-w 80" alone and "-r 80 8f": the forms they come close to.
void NoteWriteWithoutData(std::string_view argument);
void NoteReadOfTwoAddresses(std::string_view first, std::string_view second);

}  // namespace ombrel::transfer
