// The extended attributes of a replaced file, its access control list among them.
#include "transfer/file_attributes_posix.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace ombrel::transfer {
namespace {

constexpr const char* kAccessList = "system.posix_acl_access";

bool Unsupported(int error) {
  return error == ENOTSUP || error == ENOSYS;
}

// The names of `fd`'s attributes, NUL-separated; false with errno.
bool ListNames(int fd, std::vector<char>& names) {
  for (;;) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return Unsupported(errno) ? (names.clear(), true) : false;
    names.resize(static_cast<size_t>(size));
    if (size == 0) return true;
    const ssize_t got = flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grew meanwhile: asked again
  }
}

bool CopyOne(int from, int to, const char* name) {
  for (;;) {
    const ssize_t size = fgetxattr(from, name, nullptr, 0);
    if (size < 0) return errno == ENODATA;  // removed meanwhile
    std::vector<char> value(static_cast<size_t>(size));
    const ssize_t got = fgetxattr(from, name, value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return errno == ENODATA;
    return fsetxattr(to, name, value.data(), static_cast<size_t>(got), 0) == 0;
  }
}

}  // namespace

bool CopyExtendedAttributes(int from, int to) {
  std::vector<char> names;
  if (!ListNames(from, names)) return false;
  bool hadAccessList = false;
  for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    hadAccessList |= std::strcmp(name, kAccessList) == 0;
    if (!CopyOne(from, to, name)) return false;
  }
  if (!hadAccessList && fremovexattr(to, kAccessList) != 0 && errno != ENODATA &&
      !Unsupported(errno)) {
    return false;
  }
  return true;
}

}  // namespace ombrel::transfer
