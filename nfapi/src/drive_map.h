// The machine's drives by the device names the driver writes in process paths: for each drive its
// DOS device name and, for local drives, the device that name links to.
#pragma once

#include <string>
#include <vector>

#include "critical_section.h"

namespace nfapi {

struct DriveMapEntry {
  std::u16string devicePath;
  std::u16string drive;  // letter and colon
  DWORD devicePathLength = 0;
};

class DriveMap {
 public:
  // The first entry whose device path begins the path and ends there or at a backslash.
  bool Find(const std::u16string& path, DriveMapEntry* entry);
  // Asks the system again; queries without the map's lock and swaps the entries under it.
  void Rebuild();

 private:
  CriticalSection lock_;
  std::vector<DriveMapEntry> entries_;
};

DriveMap& TheDriveMap();

}  // namespace nfapi
