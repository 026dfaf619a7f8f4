// Giving up the privileges of a setuid-root start, or of capabilities given
// by setcap, for good.
#include "port/linux/privileges.h"

#include <grp.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/run_failure.h"

namespace ombrel::port {
namespace {

void Require(bool done, const char* step) {
  if (done) return;
  const int error = errno;  // before any string is built
  throw RunFailure(SystemErrorText(std::string("cannot drop privileges: ") + step, error));
}

// A program given CAP_SYS_RAWIO by setcap needs it for ioperm alone, whose
// grant outlasts the capability: a process that is not root gives up every
// capability it holds. Root keeps its own.
void DropCapabilities() {
  if (getuid() == 0 || geteuid() == 0) return;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct held[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, held) != 0) return;  // a kernel without them
  bool any = false;
  for (const __user_cap_data_struct& word : held) any |= (word.effective | word.permitted) != 0;
  if (!any) return;
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  Require(syscall(SYS_capset, &header, none) == 0, "capset");
}

}  // namespace

void DropSetuidPrivileges() {
  const uid_t user = getuid();
  const gid_t group = getgid();
  if (geteuid() == user && getegid() == group) {
    DropCapabilities();
    return;
  }
  if (geteuid() == 0) {
    // A setuid start changes no supplementary group: the list is the real
    // user's own. Set it explicitly while root still may.
    std::vector<gid_t> groups(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
    const int count = getgroups(static_cast<int>(groups.size()), groups.data());
    Require(count >= 0 && setgroups(static_cast<size_t>(count), groups.data()) == 0, "setgroups");
  }
  Require(setresgid(group, group, group) == 0, "setresgid");
  Require(setresuid(user, user, user) == 0, "setresuid");
  if (user != 0 && (setuid(0) == 0 || seteuid(0) == 0)) {
    throw RunFailure("cannot drop privileges: root could be regained");
  }
}

}  // namespace ombrel::port
