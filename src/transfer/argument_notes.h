// The notes on a command's arguments, gathered while they are read and
// given in one place: on standard error, or as refusals under --strict.
#pragma once

#include <string>
#include <vector>

namespace ombrel::transfer {

struct ArgumentNote {
  std::string text;
  // Read in part or open to another reading: --strict refuses it. A note
  // that only adds a fact (a file longer than its range) stays a note.
  bool doubtful = true;
};

using ArgumentNotes = std::vector<ArgumentNote>;

// Every note on standard error. Under `strict` the doubtful ones are given
// as refusals instead, and false is returned: the command sends nothing.
bool SettleArgumentNotes(const ArgumentNotes& notes, bool strict);

}  // namespace ombrel::transfer
