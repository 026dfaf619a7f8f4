// Runs the ombrel-sim binary in a scratch folder and collects what it printed.
#include "sim_runner.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ombrel::test {

const char* const kUsageText =
    "Ombrel usage:\n"
    "-c                  -> clear the memory\n"
    "-h                  -> help\n"
    "-v                  -> version information\n"
    "-s                  -> test the SRAM and scan chain in slow mode\n"
    "-t                  -> test the SRAM and scan chain\n"
    "-o                  -> check the outputs\n"
    "-r address          -> read single memory location\n"
    "-r range            -> read memory range  example range: 80-8f\n"
    "-r range -filename  -> read memory range and write it to the file (binary)\n"
    "-w address data     -> write single memory location with the value data\n"
    "-w range data       -> write the memory range with the value data\n"
    "-w -filename        -> write memory with data from the file\n"
    "-w range -filename  -> write memory range with data from the binary file\n"
    "-d                  -> diagnose the data lines, the address lines and every cell\n"
    "-p                  -> probe: identify the module and show its memory, write nothing\n"
    "-c range            -> clear the memory range\n"
    "-m -filename        -> compare the memory with the file\n"
    "-m range -filename  -> compare the memory range with the file\n"
    "--verify -w ...     -> read back and compare what -w or -c wrote\n"
    "--port=PORT         -> use that port: /dev/parport1, parport1, 0x278, ftdi, or gpio\n"
    "--format=FORMAT     -> image files as bin (the default), ihex, srec or mem\n"
    "--report=FILE       -> write a JSON report of the run to FILE\n"
    "--fail-map=FILE.png -> draw the tested cells into a PNG picture (-t, -s, -d)\n"
    "--strict            -> refuse arguments read in part or open to another reading\n"
    "man ombrel          -> the manual: every command, option, message and status\n"
    "--sim-help          -> the simulator's own options: the board, its faults, the logs\n"
    "\n*** NOTE:  the filenames must start with the '-' character   ***\n";

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ombrel-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool LockLikeARun(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string SramPattern(size_t words) {
  std::string bytes(words, '\0');
  for (size_t i = 0; i < words; ++i) bytes[i] = static_cast<char>((i * 37 + 11) & 0xff);
  return bytes;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool FileExists(const std::string& path) {
  return std::filesystem::exists(path);
}

LogCounts ReadLog(const std::string& path) {
  LogCounts counts;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("W 378 ", 0) == 0) ++counts.dataWrites;
    if (line.rfind("R 378 ", 0) == 0) ++counts.dataReads;
    if (line.rfind("R 379 ", 0) == 0) ++counts.statusReads;
    if (line.rfind("#", 0) == 0) ++counts.notes;
    counts.lines.push_back(line);
  }
  return counts;
}

SimProcess::SimProcess(const std::string& folder, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment,
                       uint64_t addressSpaceLimit)
    : folder_(folder) {
  static std::atomic<int> runs{0};
  tag_ = folder + "/.run" + std::to_string(runs++);
  std::vector<std::string> argumentTexts{OMBREL_SIM_PATH};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  variables["XDG_STATE_HOME"] = folder + "/state";
  for (const auto& [name, value] : environment) variables[name] = value;
  std::vector<std::string> environmentTexts;
  for (const auto& [name, value] : variables) environmentTexts.push_back(name + "=" + value);

  std::vector<char*> argv, envp;
  for (std::string& text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);
  for (std::string& text : environmentTexts) envp.push_back(text.data());
  envp.push_back(nullptr);
  const std::string outPath = tag_ + ".out", errPath = tag_ + ".err";
  pid_ = fork();
  if (pid_ == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (addressSpaceLimit != 0) {
      const rlimit limit{addressSpaceLimit, addressSpaceLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
}

bool SimProcess::Finished() {
  if (reaped_) return true;
  if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

std::string SimProcess::OutSoFar() const {
  return ReadWholeFile(tag_ + ".out");
}

std::string SimProcess::ErrSoFar() const {
  return ReadWholeFile(tag_ + ".err");
}

bool SimProcess::WaitUntil(const std::function<bool()>& event) {
  while (!event()) {
    // Looked at once more after the end: the event may have come last.
    if (Finished()) return event();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool SimProcess::WaitForOutput(const std::string& text) {
  return WaitUntil([&] { return OutSoFar().find(text) != std::string::npos; });
}

bool SimProcess::WaitForError(const std::string& text) {
  return WaitUntil([&] { return ErrSoFar().find(text) != std::string::npos; });
}

namespace {

// Whether `holds` is true of one of the threads of `pid`, each given as its
// /proc/PID/task/TID folder.
bool AnyThreadOf(pid_t pid, const std::function<bool(const std::string&)>& holds) {
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
    if (holds(entry.path().string())) return true;
  }
  return false;
}

// The state letter of a thread, from its stat line (after the name's ")").
char StateOf(const std::string& task) {
  const std::string stat = ReadWholeFile(task + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

}  // namespace

bool SleepsOnAFullPipe(pid_t pid, int readEnd) {
  int held = 0;
  const int capacity = fcntl(readEnd, F_GETPIPE_SZ);
  if (capacity <= 0 || ioctl(readEnd, FIONREAD, &held) != 0 || held < capacity) return false;
  return AnyThreadOf(pid, [](const std::string& task) { return StateOf(task) == 'S'; });
}

bool SimProcess::WaitsForAFifoPartner() const {
  // The kernel's name for where an open of a FIFO sleeps, in whichever of
  // the run's threads makes it; a program under qemu-user makes the same
  // system call on the host.
  return AnyThreadOf(pid_, [](const std::string& task) {
    return ReadWholeFile(task + "/wchan") == "wait_for_partner";
  });
}

RunResult SimProcess::Wait() {
  if (!reaped_) waitpid(pid_, &status_, 0);
  reaped_ = true;
  RunResult result;
  result.status = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  result.out = ReadWholeFile(tag_ + ".out");
  result.err = ReadWholeFile(tag_ + ".err");
  std::filesystem::remove(tag_ + ".out");
  std::filesystem::remove(tag_ + ".err");
  return result;
}

RunResult RunSim(const std::string& folder, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment) {
  return SimProcess(folder, arguments, environment).Wait();
}

namespace {

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// `program` is what the shell runs: the simulator, or a command that runs a copy of it.
RunResult RunProgramInShell(const std::string& folder, const std::string& program,
                            const std::vector<std::string>& arguments,
                            const std::string& shellSetup, const std::string& redirections) {
  static std::atomic<int> runs{0};
  const std::string tag = folder + "/.shell" + std::to_string(runs++);
  std::string command = "cd " + ShellQuoted(folder) +
                        " && XDG_STATE_HOME=" + ShellQuoted(folder + "/state") +
                        " && export XDG_STATE_HOME && " + shellSetup + " exec " + program;
  for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
  command += " >" + ShellQuoted(tag + ".out") + " 2>" + ShellQuoted(tag + ".err") + " </dev/null " +
             redirections;
  const int status = std::system(command.c_str());
  RunResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadWholeFile(tag + ".out");
  result.err = ReadWholeFile(tag + ".err");
  std::filesystem::remove(tag + ".out");
  std::filesystem::remove(tag + ".err");
  return result;
}

}  // namespace

RunResult RunSimInShell(const std::string& folder, const std::vector<std::string>& arguments,
                        const std::string& shellSetup, const std::string& redirections) {
  return RunProgramInShell(folder, ShellQuoted(OMBREL_SIM_PATH), arguments, shellSetup,
                           redirections);
}

RunResult RunSimAsUser(const std::string& folder, uid_t user,
                       const std::vector<std::string>& arguments) {
  const std::string copy = folder + "/ombrel-sim-copy";
  std::error_code error;
  if (!std::filesystem::exists(copy, error)) {
    std::filesystem::copy_file(OMBREL_SIM_PATH, copy);
    chmod(copy.c_str(), 0755);
  }
  chmod(folder.c_str(), 0755);
  const std::string id = std::to_string(user);
  return RunProgramInShell(
      folder, "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups " + ShellQuoted(copy),
      arguments, "", "");
}

}  // namespace ombrel::test
