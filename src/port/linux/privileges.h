// Giving up the privileges of a setuid-root start, or of capabilities given
// by setcap, for good.
#pragma once

namespace ombrel::port {

// In a process whose effective ids differ from its real ones: supplementary
// groups, then group, then user set to the real user's, and a check that
// root cannot be regained. In a process of another user than root that
// holds capabilities (setcap cap_sys_rawio+ep): all of them given up.
// Throws RunFailure when any step fails; a no-op otherwise. Port
// permissions granted before stay.
void DropSetuidPrivileges();

}  // namespace ombrel::port
