// How many handles a process may hold. Windows gives a process millions; here every socket,
// file and event of the layer is a descriptor, and Linux starts a process with a soft limit
// (commonly 1 024) below the hard limit it may raise itself to, as servers do.
#pragma once

namespace win32 {

// Raises the process's soft descriptor limit to its hard limit; false when it cannot be raised.
// The children the process forks from then on start with the soft limit it had before.
bool RaiseHandleLimit();

}  // namespace win32
