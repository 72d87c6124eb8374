/*
 * Tests the drive map that shows Linux folders as Windows drives: the Linux root as C: on
 * \Device\HarddiskVolume1, plus drives added through win32test::AddDrive. Each test reads the map
 * back three ways: through the Windows drive calls (GetLogicalDriveStringsW, QueryDosDeviceW,
 * GetDriveTypeW), through the ntdll symbolic-link calls, and through the win32 path converters.
 * TearDown resets the map, so a drive added in one test is never seen by the next.
 */
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "win32/windows_paths.h"

namespace {

using OpenLink = NTSTATUS (*)(LPHANDLE, DWORD, POBJECT_ATTRIBUTES);
using QueryLink = NTSTATUS (*)(HANDLE, PUNICODE_STRING, ULONG*);

class Drives : public ::testing::Test {
 protected:
  // Runs after every test so drives from AddDrive do not carry over; the first test's one-drive
  // list depends on this.
  void TearDown() override { win32test::ResetDrives(); }

  // Opens and queries a link the way the drive map does, through the functions found in ntdll.
  NTSTATUS Resolve(const std::u16string& name, std::u16string& target) {
    // The two calls are looked up by name in ntdll; if either is missing the result is
    // STATUS_NOT_FOUND and target is left untouched.
    HMODULE ntdll = GetModuleHandleW(u"ntdll.dll");
    auto open = reinterpret_cast<OpenLink>(GetProcAddress(ntdll, "NtOpenSymbolicLinkObject"));
    auto query = reinterpret_cast<QueryLink>(GetProcAddress(ntdll, "NtQuerySymbolicLinkObject"));
    if (!open || !query) return STATUS_NOT_FOUND;
    // UNICODE_STRING lengths count bytes, not characters: a 24-character name gives Length and
    // MaximumLength of 48, with the terminator not counted.
    UNICODE_STRING objectName{static_cast<USHORT>(name.size() * 2), static_cast<USHORT>(name.size() * 2),
                              const_cast<WCHAR*>(name.c_str())};
    OBJECT_ATTRIBUTES attributes{sizeof attributes, nullptr, &objectName, OBJ_CASE_INSENSITIVE, nullptr, nullptr};
    HANDLE link = nullptr;
    NTSTATUS status = open(&link, SYMBOLIC_LINK_QUERY, &attributes);
    if (!NT_SUCCESS(status)) return status;
    WCHAR buffer[260];
    // Length starts at 0 and MaximumLength is the 520 bytes of the 260-character buffer; the query
    // sets Length in bytes, which is halved back to characters below.
    UNICODE_STRING result{0, sizeof buffer, buffer};
    ULONG length = 0;
    status = query(link, &result, &length);
    if (NT_SUCCESS(status)) target.assign(buffer, result.Length / 2);
    // Once the open has succeeded, the handle is closed whether or not the query did.
    NtClose(link);
    return status;
  }
};

// The roots, one after the other, each terminated, the list ending with an empty one.
std::u16string DriveStrings() {
  WCHAR buffer[260];
  // Returns the characters written without the final terminator, so one root gives 4: 'C', ':',
  // '\\' and that root's own terminator.
  DWORD length = GetLogicalDriveStringsW(260, buffer);
  return std::u16string(buffer, length);
}

TEST_F(Drives, TheLinuxRootIsDriveCOnVolumeOne) {
  // Only C: exists here, so the list is that one root with its terminator, 4 characters.
  EXPECT_EQ(DriveStrings(), std::u16string(u"C:\\\0", 4));
  WCHAR target[260];
  DWORD stored = QueryDosDeviceW(u"C:", target, 260);
  // The stored count covers both terminators: 23 characters of device name plus two makes 25.
  EXPECT_EQ(std::u16string(target, stored), std::u16string(u"\\Device\\HarddiskVolume1\0\0", 25));
  EXPECT_EQ(GetDriveTypeW(u"C:\\"), static_cast<UINT>(DRIVE_FIXED));
  EXPECT_EQ(GetDriveTypeW(u"Q:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
  EXPECT_EQ(QueryDosDeviceW(u"Q:", target, 260), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Ten characters cannot hold those 25, so nothing is stored and the short buffer is reported.
  EXPECT_EQ(QueryDosDeviceW(u"C:", target, 10), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  WCHAR small[4];
  // A 4-character buffer lacks room for the list's final terminator, so the call returns 5, the
  // size needed, instead of copying.
  EXPECT_EQ(GetLogicalDriveStringsW(4, small), 5u);  // the size needed, terminator included
}

TEST_F(Drives, AnAddedVolumeTenDriveIsListedAndLinks) {
  win32test::AddDrive(u"K:", u"\\Device\\HarddiskVolume10", u"\\Device\\Harddisk1\\Partition1", DRIVE_FIXED,
                      "/srv/games/");
  win32test::AddDrive(u"Z:", u"\\Device\\LanmanRedirector\\;Z:\\server\\share", nullptr, DRIVE_REMOTE, "/mnt/share");
  // Roots come in letter order, 4 characters each, 12 in all.
  EXPECT_EQ(DriveStrings(), std::u16string(u"C:\\\0K:\\\0Z:\\\0", 12));
  WCHAR target[260];
  DWORD stored = QueryDosDeviceW(u"K:", target, 260);
  // Dropping the two terminators from the stored count leaves the bare device name.
  EXPECT_EQ(std::u16string(target, stored - 2), u"\\Device\\HarddiskVolume10");
  EXPECT_EQ(GetDriveTypeW(u"Z:\\"), static_cast<UINT>(DRIVE_REMOTE));
  std::u16string link;
  // The lower-case name still resolves because the attributes ask for a case-insensitive lookup;
  // the volume links to AddDrive's third argument.
  EXPECT_EQ(Resolve(u"\\device\\harddiskvolume10", link), STATUS_SUCCESS);
  EXPECT_EQ(link, u"\\Device\\Harddisk1\\Partition1");
  EXPECT_EQ(Resolve(u"\\??\\K:", link), STATUS_SUCCESS);
  EXPECT_EQ(link, u"\\Device\\HarddiskVolume10");
  // A volume that links nowhere is a device, not a link.
  EXPECT_EQ(Resolve(u"\\Device\\HarddiskVolume1", link), STATUS_OBJECT_TYPE_MISMATCH);
  // A volume that was never added is not found at all.
  EXPECT_EQ(Resolve(u"\\Device\\HarddiskVolume99", link), STATUS_OBJECT_NAME_NOT_FOUND);
}

// A 4-character (8-byte) buffer cannot hold the 28-character target, so the query fails and length
// reports the 56 bytes it needs.
TEST_F(Drives, AShortLinkBufferIsRefusedWithTheSizeNeeded) {
  win32test::AddDrive(u"K:", u"\\Device\\HarddiskVolume10", u"\\Device\\Harddisk1\\Partition1", DRIVE_FIXED, "/srv");
  std::u16string name = u"\\Device\\HarddiskVolume10";
  UNICODE_STRING objectName{static_cast<USHORT>(name.size() * 2), static_cast<USHORT>(name.size() * 2), name.data()};
  OBJECT_ATTRIBUTES attributes{sizeof attributes, nullptr, &objectName, OBJ_CASE_INSENSITIVE, nullptr, nullptr};
  HANDLE link = nullptr;
  ASSERT_EQ(NtOpenSymbolicLinkObject(&link, SYMBOLIC_LINK_QUERY, &attributes), STATUS_SUCCESS);
  WCHAR buffer[4];
  UNICODE_STRING result{0, sizeof buffer, buffer};
  ULONG length = 0;
  EXPECT_EQ(NtQuerySymbolicLinkObject(link, &result, &length), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, std::u16string(u"\\Device\\Harddisk1\\Partition1").size() * 2);
  EXPECT_EQ(NtClose(link), STATUS_SUCCESS);
  // A handle that is already closed is refused on a second close.
  EXPECT_EQ(NtClose(link), STATUS_INVALID_HANDLE);
}

struct PathCase {
  const char* linux;
  const char16_t* drive;
  const char16_t* device;
};

// Each case is converted both ways, and the Linux path must come back from both the device form
// and the drive form.
TEST_F(Drives, LinuxPathsInBothWindowsForms) {
  win32test::AddDrive(u"K:", u"\\Device\\HarddiskVolume10", nullptr, DRIVE_FIXED, "/srv/games");
  // The fourth case shares the prefix '/srv/games' with K: but not a whole path component, so it
  // stays on C:.
  const PathCase cases[] = {
      {"/usr/bin/curl", u"C:\\usr\\bin\\curl", u"\\Device\\HarddiskVolume1\\usr\\bin\\curl"},
      {"/", u"C:\\", u"\\Device\\HarddiskVolume1\\"},
      {"/srv/games/a/game.exe", u"K:\\a\\game.exe", u"\\Device\\HarddiskVolume10\\a\\game.exe"},
      {"/srv/gamesx/b", u"C:\\srv\\gamesx\\b", u"\\Device\\HarddiskVolume1\\srv\\gamesx\\b"},
  };
  for (auto& path : cases) {
    SCOPED_TRACE(path.linux);
    EXPECT_EQ(win32::LinuxToDrivePath(path.linux), path.drive);
    EXPECT_EQ(win32::LinuxToDevicePath(path.linux), path.device);
    std::string back;
    ASSERT_TRUE(win32::WindowsToLinuxPath(path.device, back));
    EXPECT_EQ(back, path.linux);
    ASSERT_TRUE(win32::WindowsToLinuxPath(path.drive, back));
    EXPECT_EQ(back, path.linux);
  }
  std::string none;
  // A drive letter missing from the map has no Linux path, and a relative Linux path gives an
  // empty Windows one.
  EXPECT_FALSE(win32::WindowsToLinuxPath(u"Q:\\x", none));
  EXPECT_EQ(win32::LinuxToDrivePath("relative/path"), u"");
}

}  // namespace
