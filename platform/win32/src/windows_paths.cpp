/*
 * Translates between Linux paths and Windows paths through the entries from Drives(), each pairing
 * a linuxFolder with drive, device and linkTarget prefixes. Linux to Windows picks the deepest
 * folder that holds the path. Windows to Linux takes the first entry, in table order, with a
 * matching prefix.
 */
#include "win32/windows_paths.h"

#include <algorithm>

#include "drive_table.h"
#include "text_codec.h"

namespace win32 {
namespace {

// The part of path below folder, or false when path is not inside it.
bool Below(const std::string& path, const std::string& folder, std::string& rest) {
  // Every absolute path lies below the root, and its rest drops only the leading slash.
  if (folder == "/") {
    rest = path.substr(1);
    return true;
  }
  if (path.compare(0, folder.size(), folder) != 0) return false;
  // The match must end at a component boundary: folder "/home/u" holds "/home/u/a" (rest "a") and
  // "/home/u" (empty rest), but not "/home/user".
  if (path.size() > folder.size() && path[folder.size()] != '/') return false;
  rest = path.size() > folder.size() ? path.substr(folder.size() + 1) : std::string();
  return true;
}

template <class Prefix>
std::u16string ToWindows(const std::string& path, Prefix prefix) {
  if (path.empty() || path[0] != '/') return std::u16string();
  const DriveEntry* best = nullptr;
  std::string bestRest;
  auto drives = Drives();
  for (auto& drive : drives) {
    std::string rest;
    // The longest matching folder wins, so "/home/u/a" goes to a "/home/u" entry rather than to a
    // "/" entry.
    if (Below(path, drive.linuxFolder, rest) && (!best || drive.linuxFolder.size() > best->linuxFolder.size())) {
      best = &drive;
      bestRest = rest;
    }
  }
  if (!best) return std::u16string();
  std::u16string result = prefix(*best) + u"\\" + Utf8ToWide(bestRest);
  std::replace(result.begin(), result.end(), u'/', u'\\');
  return result;
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool StartsWithNoCase(const std::u16string& text, const std::u16string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  // The prefix must end at a backslash or at the end of the text, so "C:" matches "c:\x" but not
  // "C:x".
  return text.size() == prefix.size() || text[prefix.size()] == u'\\';
}

}  // namespace

std::u16string LinuxToDrivePath(const std::string& path) {
  return ToWindows(path, [](const DriveEntry& drive) { return drive.drive; });
}

std::u16string LinuxToDevicePath(const std::string& path) {
  return ToWindows(path, [](const DriveEntry& drive) { return drive.device; });
}

bool WindowsToLinuxPath(const std::u16string& path, std::string& linuxPath) {
  for (auto& drive : Drives()) {
    for (const std::u16string* prefix : {&drive.drive, &drive.device, &drive.linkTarget}) {
      if (prefix->empty() || !StartsWithNoCase(path, *prefix)) continue;
      // Skips the prefix and the separator after it; a path equal to the prefix leaves an empty
      // rest.
      std::u16string rest = path.substr(std::min(path.size(), prefix->size() + 1));
      std::replace(rest.begin(), rest.end(), u'\\', u'/');
      // A root folder adds nothing, so its paths come out as "/tmp" and not "//tmp".
      std::string folder = drive.linuxFolder == "/" ? std::string() : drive.linuxFolder;
      linuxPath = folder + "/" + WideToUtf8(rest);
      return true;
    }
  }
  return false;
}

}  // namespace win32
