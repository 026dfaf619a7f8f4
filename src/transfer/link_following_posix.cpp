// Following the symbolic links of a name the tool is about to create or replace.
#include "transfer/link_following_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>

namespace ombrel::transfer {
namespace {

// As the kernel's limit on links followed while resolving one name.
constexpr int kMostLinksFollowed = 40;

void PushParts(const std::string& text, std::deque<std::string>& parts) {
  std::deque<std::string> split;
  size_t begin = 0;
  while (begin <= text.size()) {
    const size_t slash = std::min(text.find('/', begin), text.size());
    split.push_back(text.substr(begin, slash - begin));
    begin = slash + 1;
  }
  parts.insert(parts.begin(), split.begin(), split.end());
}

std::string Joined(const std::string& folder, const std::string& part) {
  if (folder.empty()) return part;
  return folder == "/" ? "/" + part : folder + "/" + part;
}

// The rule of protected symbolic links: in a sticky folder that anyone may
// write, only a link of the follower's or of the folder's owner is followed.
bool MayFollow(const struct stat& link, const std::string& folder) {
  struct stat holder {};
  if (stat(folder.empty() ? "." : folder.c_str(), &holder) != 0) return false;
  const bool shared = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == geteuid() || link.st_uid == holder.st_uid;
}

}  // namespace

bool FollowLinksSafely(const std::string& path, std::string& followed) {
  std::deque<std::string> parts;
  PushParts(path, parts);
  // The folder reached so far, free of links: "" is the working folder.
  std::string folder = path.starts_with('/') ? "/" : "";
  bool trailingSlash = false;
  int linksFollowed = 0;
  while (!parts.empty()) {
    const std::string part = parts.front();
    parts.pop_front();
    if (part.empty() || part == ".") {
      trailingSlash = parts.empty() && part.empty() && !folder.empty() && folder != "/";
      continue;
    }
    trailingSlash = false;
    const std::string next = Joined(folder, part);
    struct stat info {};
    if (part == ".." || lstat(next.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      // What does not exist, or is no link, is left for the open to judge.
      folder = next;
      continue;
    }
    if (!MayFollow(info, folder)) {
      errno = EACCES;
      return false;
    }
    if (++linksFollowed > kMostLinksFollowed) {
      errno = ELOOP;
      return false;
    }
    std::string text(PATH_MAX, '\0');
    const ssize_t length = readlink(next.c_str(), text.data(), text.size());
    if (length < 0) return false;
    text.resize(static_cast<size_t>(length));
    if (text.starts_with('/')) folder = "/";
    PushParts(text, parts);
  }
  followed = (folder.empty() ? "." : folder) + (trailingSlash ? "/" : "");
  return true;
}

}  // namespace ombrel::transfer
