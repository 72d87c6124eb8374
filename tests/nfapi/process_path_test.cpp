// Process paths as the driver names them, in drive-letter form after the client's drive map.
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "client_fixture.h"
#include "win32/drives.h"
#include "win32/errors.h"
#include "win32/text.h"

namespace nfapi_test {
namespace {

class ProcessPaths : public ClientTest {
 protected:
  // The client is torn down before the drive map is reset, and the reset keeps drives that one
  // test adds out of the next test's lookups.
  void TearDown() override {
    ClientTest::TearDown();
    win32test::ResetDrives();
  }
  // The path the client gives for a process the driver names with devicePath.
  std::u16string PathFor(DWORD processId, const std::string& devicePath, bool* found) {
    // The control command has the driver name processId by devicePath; the path is then read back
    // into a zeroed MAX_PATH buffer, and the returned string stops at the first zero.
    EXPECT_TRUE(Control({{"cmd", "process-path"}, {"pid", processId}, {"path", devicePath}})["ok"]);
    WCHAR buffer[MAX_PATH] = {};
    *found = nfapi::GetProcessPathById(processId, buffer, MAX_PATH);
    return buffer;
  }
};

// UTF-8 never needs more UTF-16 units than it has bytes, so text.size() units are room enough; the
// string is then cut to the count converted, which is empty when the conversion fails.
std::u16string Wide(const std::string& text) {
  std::u16string wide(text.size(), u'\0');
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                              static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(n));
  return wide;
}

TEST_F(ProcessPaths, ARunningProcessComesBackInDriveLetterForm) {
  Start();
  char self[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::u16string expected = u"C:" + Wide(self);
  for (auto& c : expected)
    if (c == u'/') c = u'\\';
  WCHAR buffer[MAX_PATH] = {};
  ASSERT_TRUE(nfapi::GetProcessPathById(static_cast<DWORD>(getpid()), buffer, MAX_PATH));
  EXPECT_EQ(std::u16string(buffer), expected);
}

// Without Start() no driver is asked, and both the narrow and the wide call still name this
// process; each returns nonzero on success and 0 for an id no process has.
TEST(ProcessImagePaths, TheSystemNamesAProcessWithoutTheDriver) {
  char self[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::string expected = std::string("C:") + self;
  for (auto& c : expected)
    if (c == '/') c = '\\';
  char narrow[MAX_PATH] = {};
  EXPECT_NE(nfapi::QueryProcessImagePathA(static_cast<DWORD>(getpid()), narrow, MAX_PATH), 0u);
  EXPECT_EQ(std::string(narrow), expected);
  WCHAR wide[MAX_PATH] = {};
  EXPECT_NE(nfapi::QueryProcessImagePathW(static_cast<DWORD>(getpid()), wide, MAX_PATH), 0u);
  EXPECT_EQ(std::u16string(wide), Wide(expected));
  EXPECT_EQ(nfapi::QueryProcessImagePathW(0x7FFFFFF0u, wide, MAX_PATH), 0u);
}

// "\Device\HarddiskVolume1" is drive C:, and must not claim "\Device\HarddiskVolume10".
TEST_F(ProcessPaths, ADeviceNameMatchesOnlyUpToABackslashOrTheEnd) {
  Start();
  struct Case {
    const char* name;
    std::string devicePath;
    std::u16string expected;
  } cases[] = {
      {"volume 1", "\\Device\\HarddiskVolume1\\games\\a.exe", u"C:\\games\\a.exe"},
      {"volume 10, no drive for it: device form", "\\Device\\HarddiskVolume10\\games\\a.exe",
       u"\\Device\\HarddiskVolume10\\games\\a.exe"},
      {"the device itself", "\\Device\\HarddiskVolume1", u"C:"},
  };
  // Volume 10 has no drive in the default map, so its path keeps device form yet still counts as
  // found; a device name with nothing after it maps to the bare drive.
  for (const Case& c : cases) {
    bool found = false;
    EXPECT_EQ(PathFor(4242, c.devicePath, &found), c.expected) << c.name;
    EXPECT_TRUE(found) << c.name;
  }
}

TEST_F(ProcessPaths, AVolumeMountedSinceTheLastLookupIsFoundAfterARebuild) {
  Start();
  bool found = false;
  // This first lookup comes before the three drives exist, so the cases below show the map being
  // rebuilt for devices it did not know.
  EXPECT_EQ(PathFor(4243, "\\Device\\HarddiskVolume1\\x", &found), u"C:\\x");
  std::string folder = std::filesystem::temp_directory_path().string();
  win32test::AddDrive(u"K:", u"\\Device\\HarddiskVolume10", nullptr, DRIVE_FIXED, folder.c_str());
  win32test::AddDrive(u"L:", u"\\Device\\LinkedVolume", u"\\Device\\HarddiskVolume11", DRIVE_FIXED, folder.c_str());
  // L: is reached both by its own device name and by the device it links to, while the remote N:
  // matches its own name only and its link target stays unmapped.
  win32test::AddDrive(u"N:", u"\\Device\\Mup\\server", u"\\Device\\Ignored", DRIVE_REMOTE, folder.c_str());
  struct Case {
    const char* name;
    std::string devicePath;
    std::u16string expected;
  } cases[] = {
      {"new volume", "\\Device\\HarddiskVolume10\\games\\a.exe", u"K:\\games\\a.exe"},
      {"by the device its name links to", "\\Device\\HarddiskVolume11\\b.exe", u"L:\\b.exe"},
      {"by its DOS device name", "\\Device\\LinkedVolume\\c.exe", u"L:\\c.exe"},
      {"network drive: its DOS device name", "\\Device\\Mup\\server\\d.exe", u"N:\\d.exe"},
      {"network drive: no link is followed", "\\Device\\Ignored\\e.exe", u"\\Device\\Ignored\\e.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(PathFor(4244, c.devicePath, &found), c.expected) << c.name;
}

TEST_F(ProcessPaths, ABufferOfFewerThan260CharactersIsRefusedBeforeTheDriverIsAsked) {
  Start();
  WCHAR buffer[MAX_PATH] = {};
  EXPECT_FALSE(nfapi::GetProcessPathById(static_cast<DWORD>(getpid()), buffer, 259));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_FALSE(nfapi::GetProcessPathById(static_cast<DWORD>(getpid()), nullptr, 260));
  // Neither refusal leaves a request under 0x220198; the 260-unit call that follows makes exactly
  // one.
  EXPECT_TRUE(Ioctls(0x220198).empty());
  EXPECT_TRUE(nfapi::GetProcessPathById(static_cast<DWORD>(getpid()), buffer, 260));
  EXPECT_EQ(Ioctls(0x220198).size(), 1u);
  // A process the driver cannot name, and a path that does not fit.
  EXPECT_FALSE(nfapi::GetProcessPathById(0x7FFFFFF0u, buffer, 260));
  bool found = true;
  PathFor(4245, "\\Device\\HarddiskVolume1\\" + std::string(258, 'x'), &found);
  EXPECT_FALSE(found);
}

}  // namespace
}  // namespace nfapi_test
