// Giving up the privileges of a setuid-root start for good.
#include "link/privileges.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>

#include "link/run_failure.h"

namespace ombrel::link {
namespace {

void Require(bool done, const char* step) {
  if (!done) throw RunFailure(SystemErrorText(std::string("cannot drop privileges: ") + step, errno));
}

}  // namespace

void DropSetuidPrivileges() {
  const uid_t user = getuid();
  const gid_t group = getgid();
  if (geteuid() == user && getegid() == group) return;
  if (geteuid() == 0) {
    // The real user's own groups; without a user database, only the group.
    const passwd* entry = getpwuid(user);
    Require(entry != nullptr ? initgroups(entry->pw_name, group) == 0
                             : setgroups(1, &group) == 0,
            "setgroups");
  }
  Require(setresgid(group, group, group) == 0, "setresgid");
  Require(setresuid(user, user, user) == 0, "setresuid");
  if (user != 0 && (setuid(0) == 0 || seteuid(0) == 0)) {
    throw RunFailure("cannot drop privileges: root could be regained");
  }
}

}  // namespace ombrel::link
