// The notes on a command's arguments, given in one place.
#include "transfer/argument_notes.h"

#include <algorithm>

#include "common/notice.h"

namespace ombrel::transfer {

bool SettleArgumentNotes(const ArgumentNotes& notes, bool strict) {
  const bool refused =
      strict && std::any_of(notes.begin(), notes.end(),
                            [](const ArgumentNote& note) { return note.doubtful; });
  for (const ArgumentNote& note : notes) {
    if (refused && !note.doubtful) continue;
    Notice(refused ? "--strict: " + note.text + "; the command was not run" : note.text);
  }
  return !refused;
}

}  // namespace ombrel::transfer
