/*
 * Keeps the process-wide list of drives behind one mutex, starting with C: standing for the Linux
 * root. Drives hands out a copy taken under the lock. AddDriveEntry replaces any entry with the
 * same drive name, appends the new one and re-sorts, so the list stays in letter order.
 * ResetDriveEntries puts back the single default entry.
 */
#include "drive_table.h"

#include <algorithm>
#include <mutex>

#include "win32/drives.h"

namespace win32 {
namespace {

struct DriveTable {
  std::mutex mutex;
  std::vector<DriveEntry> entries;
};

std::vector<DriveEntry> DefaultDrives() { return {{u"C:", u"\\Device\\HarddiskVolume1", u"", DRIVE_FIXED, "/"}}; }

DriveTable& Table() {
  // Built on first use and never freed, so the table stays usable while other statics are being
  // destroyed.
  static DriveTable* table = new DriveTable{{}, DefaultDrives()};
  return *table;
}

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

}  // namespace

std::vector<DriveEntry> Drives() {
  std::lock_guard lock(Table().mutex);
  return Table().entries;
}

void AddDriveEntry(DriveEntry entry) {
  if (entry.drive.empty()) return;
  // Only the first character is uppercased, so "c:" becomes "C:" and the erase below finds an
  // existing "C:" entry to replace.
  entry.drive[0] = Upper(entry.drive[0]);
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  auto& entries = table.entries;
  entries.erase(std::remove_if(entries.begin(), entries.end(), [&](auto& e) { return e.drive == entry.drive; }),
                entries.end());
  entries.push_back(std::move(entry));
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.drive < b.drive; });
}

void ResetDriveEntries() {
  std::lock_guard lock(Table().mutex);
  Table().entries = DefaultDrives();
}

}  // namespace win32
