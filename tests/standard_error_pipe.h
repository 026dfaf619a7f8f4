// Standard error of the test process into a pipe, for a test that acts
// when a line appears there (a wait's notice) while the code under test
// runs in another of its threads.
#pragma once

#include <string>

namespace ombrel::test {

class StandardErrorPipe {
 public:
  StandardErrorPipe();   // descriptor 2 into the pipe
  ~StandardErrorPipe();  // descriptor 2 back, if Close has not put it back
  StandardErrorPipe(const StandardErrorPipe&) = delete;
  StandardErrorPipe& operator=(const StandardErrorPipe&) = delete;

  // Reads until what was written holds `text`, however long that takes
  // (the test's own timeout is the bound); false at the pipe's end.
  bool WaitFor(const std::string& text);
  // Puts standard error back and returns all that was written to it.
  std::string Close();

 private:
  bool ReadMore();  // false at the pipe's end

  int saved_ = -1;
  int read_ = -1;
  std::string text_;
};

}  // namespace ombrel::test
