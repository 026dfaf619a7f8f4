// Preloaded into a run by the interrupt tests: a signal that comes just
// before the open of a FIFO begins, which no timing can place there. When
// OMBREL_SIGNAL_BEFORE_OPEN names a path, the first open of that path
// raises SIGTERM (its handler runs at once), then opens.
#include <dlfcn.h>
#include <fcntl.h>

#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

using OpenFunction = int (*)(const char*, int, ...);
using CheckedOpenFunction = int (*)(const char*, int);

namespace {

int OpenAfterSignal(const char* name, const char* path, int flags, mode_t mode) {
  static volatile std::sig_atomic_t raised = 0;
  const char* watched = std::getenv("OMBREL_SIGNAL_BEFORE_OPEN");
  if (watched != nullptr && raised == 0 && std::strcmp(path, watched) == 0) {
    raised = 1;
    std::raise(SIGTERM);
  }
  void* const next = dlsym(RTLD_NEXT, name);
  // The fortified entry points (__open_2) take no mode.
  if (name[0] == '_') return reinterpret_cast<CheckedOpenFunction>(next)(path, flags);
  return reinterpret_cast<OpenFunction>(next)(path, flags, mode);
}

mode_t ModeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return OpenAfterSignal("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return OpenAfterSignal("open64", path, flags, mode);
}

// Where the flags are not known when the program is built, a fortified
// build calls these.
extern "C" int __open_2(const char* path, int flags) {
  return OpenAfterSignal("__open_2", path, flags, 0);
}

extern "C" int __open64_2(const char* path, int flags) {
  return OpenAfterSignal("__open64_2", path, flags, 0);
}
