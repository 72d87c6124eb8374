// The machine's drives as the layer shows them: the Linux root as C: on
// "\Device\HarddiskVolume1", plus the drives tests add.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

namespace win32 {

struct DriveEntry {
  std::u16string drive;       // u"C:"
  std::u16string device;      // what QueryDosDevice gives: u"\\Device\\HarddiskVolume1"
  std::u16string linkTarget;  // what the device links to, empty when it is no link
  UINT type;
  std::string linuxFolder;    // the Linux folder the drive's root stands for
};

// In drive-letter order.
std::vector<DriveEntry> Drives();
void AddDriveEntry(DriveEntry entry);  // replaces a drive of the same letter
void ResetDriveEntries();

}  // namespace win32
