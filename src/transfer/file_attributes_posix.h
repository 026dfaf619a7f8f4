// The extended attributes of a replaced file, its access control list among them.
#pragma once

namespace ombrel::transfer {

// Gives the file open as `to` the extended attributes of the one open as
// `from`, and only those: on Linux a file's access control list is its
// system.posix_acl_access attribute, so the list goes with them, and one
// that a default list of the folder gave the new file is taken away if the
// old file had none. False, with errno, when any could not be carried over
// (another user's attribute namespace, a file system that takes fewer);
// a file system without extended attributes has none to carry.
bool CopyExtendedAttributes(int from, int to);

}  // namespace ombrel::transfer
