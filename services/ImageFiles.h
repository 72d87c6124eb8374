#pragma once

#include <string>

#include "soui/IBitmap.h"

// The folder "games" in the program folder, where the icons and the avatar are kept.
std::string GamesFolderAnsi();
// One reference to the image of the file, decoded by the kit's image decoder, or null when the
// file is missing or no image.
SOUI::IBitmap* LoadImageFile(const std::string& path);
// The downloaded bytes as the file's whole content, never a cut file (a temporary file of the
// whole length renamed over it); false when it cannot be written.
bool StoreDownloadedFile(const std::string& path, const std::string& bytes);
