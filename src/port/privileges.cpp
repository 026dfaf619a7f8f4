// Giving up the privileges of a setuid-root start for good.
#include "port/privileges.h"

#include <grp.h>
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

}  // namespace

void DropSetuidPrivileges() {
  const uid_t user = getuid();
  const gid_t group = getgid();
  if (geteuid() == user && getegid() == group) return;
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
