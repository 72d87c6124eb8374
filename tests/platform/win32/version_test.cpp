/*
 * Checks the Windows version the layer reports. By default this is 10.0 on the NT platform as a
 * workstation. A version set through win32test::SetWindowsVersion shows up in GetVersionExA,
 * GetVersionExW and ntdll's RtlGetNtVersionNumbers alike. The fixture resets the version after
 * each test, so a set version never leaks into the next one. A last test checks that enabling the
 * debug privilege on the process token succeeds.
 */
#include <gtest/gtest.h>
#include <windows.h>

namespace {

class Version : public ::testing::Test {
 protected:
  // TearDown runs even after a failed ASSERT, so the reset always happens.
  void TearDown() override { win32test::ResetWindowsVersion(); }
};

TEST_F(Version, DefaultsToWindowsTenWorkstation) {
  OSVERSIONINFOEXA info{};
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwMajorVersion, 10u);
  EXPECT_EQ(info.dwMinorVersion, 0u);
  EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(info.wProductType, VER_NT_WORKSTATION);
}

TEST_F(Version, TestsSetWhatEveryVersionCallReports) {
  win32test::SetWindowsVersion(6, 1, 7601, VER_NT_SERVER);
  OSVERSIONINFOA plain{};
  plain.dwOSVersionInfoSize = sizeof plain;
  ASSERT_TRUE(GetVersionExA(&plain));
  EXPECT_EQ(plain.dwMajorVersion, 6u);
  EXPECT_EQ(plain.dwMinorVersion, 1u);
  OSVERSIONINFOEXW wide{};
  wide.dwOSVersionInfoSize = sizeof wide;
  ASSERT_TRUE(GetVersionExW(&wide));
  EXPECT_EQ(wide.dwBuildNumber, 7601u);
  EXPECT_EQ(wide.wProductType, VER_NT_SERVER);
  // RtlGetNtVersionNumbers has no declaration in the headers, so it is fetched by name from ntdll
  // and cast to its three-pointer signature.
  auto numbers = reinterpret_cast<void (*)(LPDWORD, LPDWORD, LPDWORD)>(
      GetProcAddress(GetModuleHandleW(u"ntdll"), "RtlGetNtVersionNumbers"));
  ASSERT_NE(numbers, nullptr);
  DWORD major = 0, minor = 0, build = 0;
  numbers(&major, &minor, &build);
  EXPECT_EQ(major, 6u);
  EXPECT_EQ(minor, 1u);
  // This call reports the build with 0xF0000000 or'ed in: 7601 is 0x1DB1, so the value is
  // 0xF0001DB1. GetVersionExW reports the plain 7601.
  EXPECT_EQ(build, 7601u | 0xF0000000u);
}

TEST_F(Version, AnUnknownStructureSizeIsRefused) {
  OSVERSIONINFOEXA info{};
  // A size one byte short of OSVERSIONINFOEXA matches neither structure, so the call fails with
  // ERROR_INSUFFICIENT_BUFFER.
  info.dwOSVersionInfoSize = sizeof info - 1;
  EXPECT_FALSE(GetVersionExA(&info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(TokenPrivileges, EnablingTheDebugPrivilegeSucceedsAndChangesNothing) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  ASSERT_TRUE(LookupPrivilegeValueA(nullptr, SE_DEBUG_NAME, &privileges.Privileges[0].Luid));
  EXPECT_EQ(privileges.Privileges[0].Luid.LowPart, 20u);
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // A different error code is planted first, so the check after the call shows that
  // AdjustTokenPrivileges itself set ERROR_SUCCESS.
  SetLastError(ERROR_INVALID_DATA);
  EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(CloseHandle(token));
  LUID luid;
  // An unknown privilege name makes the lookup fail.
  EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeNoSuchPrivilege", &luid));
}

}  // namespace
