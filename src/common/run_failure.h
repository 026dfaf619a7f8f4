// The exception that ends a run with a message on standard error and a status.
#pragma once

#include <cerrno>
#include <stdexcept>
#include <string>

namespace ombrel {

// Exit statuses of the tool.
enum ExitStatus : int {
  kExitSuccess = 0,
  kExitFailure = 1,     // the command could not be carried out
  kExitUsage = 2,       // unknown option, "-i", wrong number of arguments
  kExitTestFailed = 3,  // a test ran and found errors
};

// Thrown where a run cannot go on (port unreachable, module silent, file
// error). The front end's guard prints "ombrel: <what>" and exits with status.
class RunFailure : public std::runtime_error {
 public:
  explicit RunFailure(const std::string& message, int status = kExitFailure)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// "call: strerror(errno)" for messages about failed system calls.
std::string SystemErrorText(const std::string& what, int errorNumber);

// On Windows, the errno of an open that another program's share mode
// refused.
inline constexpr int kErrorHeldElsewhere = EBUSY;

}  // namespace ombrel
