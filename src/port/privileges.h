// Giving up the privileges of a setuid-root start for good.
#pragma once

namespace ombrel::port {

// In a process whose effective ids differ from its real ones: supplementary
// groups, then group, then user set to the real user's, and a check that
// root cannot be regained. Throws RunFailure when any step fails. A no-op
// otherwise. Port permissions granted before stay.
void DropSetuidPrivileges();

}  // namespace ombrel::port
