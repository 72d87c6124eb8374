// The filter driver's file in the system's drivers folder, where the driver service expects
// it: <system folder>/drivers/kestrix.sys. The program folder carries one file per processor
// width and Windows name, <program folder>/driver/<x64|x32>/<Windows name>.sys.
#pragma once

#include <string>

// Copies the file that fits the running system when the drivers folder has none; a file
// already there is used as it is, whatever its version. False when the copy failed (no file
// for this system, no Windows name, or the system refused it). Turns the WOW64 file-system
// redirection off for the calling thread on a 64-bit system, for good.
bool PlaceDriverFile(const std::string& programFolder);
