// Runs the ombrel-sim binary in a scratch folder and collects what it printed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ombrel::test {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Counts of the lines of a --sim-log file.
struct LogCounts {
  int dataWrites = 0;
  int dataReads = 0;
  int statusReads = 0;
  int notes = 0;
  std::vector<std::string> lines;
};

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadWholeFile(const std::string& path);

// Takes the lock a run takes on its simulated board's image or on a port's
// lock file (a write lock of the open file description), without waiting.
bool LockLikeARun(int fd);
void WriteWholeFile(const std::string& path, const std::string& bytes);
// An SRAM image of `words` bytes with a pattern, the same in every folder.
std::string SramPattern(size_t words);
bool FileExists(const std::string& path);
LogCounts ReadLog(const std::string& path);

// Whether `pid` sleeps (state S in /proc) in a write to the pipe whose
// read end is `readEnd`: the pipe holds all it can.
bool SleepsOnAFullPipe(pid_t pid, int readEnd);

// A started ombrel-sim; Wait collects its result.
class SimProcess {
 public:
  // `addressSpaceLimit`, when not 0, caps the child's address space (bytes).
  SimProcess(const std::string& folder, const std::vector<std::string>& arguments,
             const std::map<std::string, std::string>& environment = {},
             uint64_t addressSpaceLimit = 0);
  bool Finished();  // without waiting
  std::string OutSoFar() const;
  std::string ErrSoFar() const;
  // Polls until `event` holds, however long that takes on a loaded
  // machine (the test's own timeout is the bound); false when the run
  // ended without it.
  bool WaitUntil(const std::function<bool()>& event);
  bool WaitForOutput(const std::string& text);  // on standard output
  bool WaitForError(const std::string& text);   // on standard error
  // Whether the run is blocked opening a FIFO that has no other end yet.
  bool WaitsForAFifoPartner() const;
  RunResult Wait();
  pid_t pid() const { return pid_; }

 private:
  std::string folder_;
  std::string tag_;
  pid_t pid_ = -1;
  int status_ = -1;
  bool reaped_ = false;
};

// Runs ombrel-sim with `arguments` in `folder`, with XDG_STATE_HOME there.
RunResult RunSim(const std::string& folder, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment = {});

// Runs ombrel-sim through /bin/sh in `folder`: `shellSetup` comes before it
// ("ulimit -f 8;"), `redirections` after its own ones (">/dev/full", ">&-"),
// so they can take standard output or close a descriptor.
RunResult RunSimInShell(const std::string& folder, const std::vector<std::string>& arguments,
                        const std::string& shellSetup, const std::string& redirections);

// Runs a copy of ombrel-sim in `folder` as `user` (uid and gid, no other
// groups), as a second local user would: the folder is made readable to all.
// Only root can start it.
RunResult RunSimAsUser(const std::string& folder, uid_t user,
                       const std::vector<std::string>& arguments);

// The uid of the second local user of the tests that need one (nobody).
inline constexpr uid_t kSecondUser = 65534;

// The usage text, exactly.
extern const char* const kUsageText;

// An option the front end does not know, for the tests that need one.
inline constexpr const char* kUnknownOption = "-x";

}  // namespace ombrel::test
