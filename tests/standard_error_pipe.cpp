// Standard error of the test process into a pipe.
#include "standard_error_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace ombrel::test {

StandardErrorPipe::StandardErrorPipe() {
  int ends[2];
  std::fflush(stderr);
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ < 0 || pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  dup2(ends[1], STDERR_FILENO);
  close(ends[1]);
  read_ = ends[0];
}

StandardErrorPipe::~StandardErrorPipe() {
  if (saved_ >= 0) Close();
}

bool StandardErrorPipe::ReadMore() {
  char buffer[256];
  ssize_t n = 0;
  do {
    n = read(read_, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);  // a handler of the test's own
  if (n <= 0) return false;
  text_.append(buffer, static_cast<size_t>(n));
  return true;
}

bool StandardErrorPipe::WaitFor(const std::string& text) {
  while (text_.find(text) == std::string::npos) {
    if (!ReadMore()) return false;
  }
  return true;
}

std::string StandardErrorPipe::Close() {
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);  // closes the pipe's last writing end
  close(saved_);
  saved_ = -1;
  while (ReadMore()) {
  }
  close(read_);
  return text_;
}

}  // namespace ombrel::test
