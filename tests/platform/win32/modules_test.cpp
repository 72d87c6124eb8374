/*
 * Tests built-in module lookup: names match in any case, with or without .dll; upper layers can
 * register exports; bare names that are not built in are refused; and GetModuleFileNameW gives the
 * executable's path and truncates a short buffer.
 */
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "win32/builtin_modules.h"

namespace {

// A fixed value, so the test can tell that the registered export is the one called.
int Answer() { return 42; }

TEST(Modules, BuiltinModulesMatchAnyCaseWithOrWithoutExtension) {
  HMODULE kernel = LoadLibraryW(u"KERNEL32.DLL");
  ASSERT_NE(kernel, nullptr);
  // A lower-case name without extension returns the same handle.
  EXPECT_EQ(GetModuleHandleW(u"kernel32"), kernel);
  auto tick = reinterpret_cast<DWORD (*)()>(GetProcAddress(kernel, "GetTickCount"));
  ASSERT_NE(tick, nullptr);
  EXPECT_EQ(GetProcAddress(kernel, "NoSuchFunction"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(kernel));
}

TEST(Modules, UpperLayersRegisterTheirBuiltinExports) {
  // Registered under 'user32', then found through 'User32.dll'.
  win32::RegisterBuiltinExport("user32", "AnswerForTests", reinterpret_cast<FARPROC>(&Answer));
  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(GetModuleHandleW(u"User32.dll"), "AnswerForTests"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
}

TEST(Modules, BareNamesAreNotSearchedInTheWorkingFolder) {
  EXPECT_EQ(LoadLibraryW(u"no_such_library.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(Modules, ModuleFileNameIsTheExecutableAndTruncatesLikeWindows) {
  WCHAR path[MAX_PATH * 4];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  ASSERT_GT(length, 0u);
  std::u16string name(path, length);
  EXPECT_EQ(name.substr(name.rfind(u'/') + 1), u"win32_tests");
  WCHAR small[4];
  // Truncation returns the buffer size, puts a terminator in the last slot and sets
  // ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 4), 4u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(small[3], 0);
}

}  // namespace
