// Linux paths in the Windows forms the system's code reads: drive-letter form
// ("C:\usr\bin\curl") and device form ("\Device\HarddiskVolume1\usr\bin\curl"), after the
// layer's drive table (the Linux root is C:; tests add drives, see win32/drives.h).
#pragma once

#include <string>

namespace win32 {

// The drive whose Linux folder holds the path most closely names it. Relative paths give "".
std::u16string LinuxToDrivePath(const std::string& path);
std::u16string LinuxToDevicePath(const std::string& path);
// From either form back to Linux; false when no drive or device name matches.
bool WindowsToLinuxPath(const std::u16string& path, std::string& linuxPath);

}  // namespace win32
