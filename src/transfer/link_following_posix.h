// Following the symbolic links of a name the tool is about to create or replace.
#pragma once

#include <string>

namespace ombrel::transfer {

// The name `path` leads to once every symbolic link on the way is followed
// (its last part need not exist), with no link left in it. A link that lies
// in a sticky folder anyone may write, and whose owner is neither this
// user nor the folder's owner, is not followed (EACCES), as a kernel that
// protects such links refuses it, whether or not this one does: another
// user's link there could otherwise make the tool create or replace a file
// wherever that user chose. False, with errno, when it cannot.
bool FollowLinksSafely(const std::string& path, std::string& followed);

}  // namespace ombrel::transfer
