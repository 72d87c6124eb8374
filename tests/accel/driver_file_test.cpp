/*
 * Tests three functions that name the Windows version and place the driver file.
 * WindowsNameFromVersion maps a version record, processor architecture and R2 flag to a name.
 * GetWindowsVersionName names the system that the win32test layer is set to report.
 * PlaceDriverFile copies driver/<width>/<name>.sys from a program folder to
 * system32/drivers/kestrix.sys under the root named by PARVO_SYSROOT. The fixtures set the
 * simulated version, architecture and that variable, and reset all of them in TearDown so that no
 * test sees another test's system.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "DriverFile.h"
#include "WindowsVersionName.h"
#include "test_support.h"
#include "win32/testing.h"
#include "win32/version.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::WriteFile;

// Builds a zeroed record with its size field set. Only the version numbers, platform and product
// type are filled in, which are the fields the table rows vary.
OSVERSIONINFOEXW Version(DWORD major, DWORD minor, BYTE productType, DWORD platform = VER_PLATFORM_WIN32_NT) {
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  version.dwMajorVersion = major;
  version.dwMinorVersion = minor;
  version.dwPlatformId = platform;
  version.wProductType = productType;
  return version;
}

// Each row pins one combination of inputs. An empty expected name marks a combination the table
// does not name, such as platform 0 or versions 4.1, 5.3 and 6.3. Among the 5.2 rows, the product
// type, architecture and R2 flag together choose between the XP x64 name and the two Server 2003
// names.
TEST(WindowsVersionNames, EachRowOfTheTable) {
  constexpr BYTE kWork = VER_NT_WORKSTATION, kServer = VER_NT_SERVER;
  constexpr WORD kX64 = PROCESSOR_ARCHITECTURE_AMD64, kX86 = PROCESSOR_ARCHITECTURE_INTEL;
  struct Case {
    DWORD major, minor;
    BYTE productType;
    DWORD platform;
    WORD architecture;
    int serverR2;
    const char* name;
  } cases[] = {
      {4, 0, kWork, VER_PLATFORM_WIN32_NT, kX86, 0, "Microsoft Windows NT 4.0"},
      {4, 0, kWork, VER_PLATFORM_WIN32_WINDOWS, kX86, 0, "Microsoft Windows 95"},
      {4, 0, kWork, 0, kX86, 0, ""},
      {4, 10, kWork, VER_PLATFORM_WIN32_WINDOWS, kX86, 0, "Microsoft Windows 98"},
      {4, 90, kWork, VER_PLATFORM_WIN32_WINDOWS, kX86, 0, "Microsoft Windows Me"},
      {4, 1, kWork, VER_PLATFORM_WIN32_NT, kX86, 0, ""},
      {5, 0, kServer, VER_PLATFORM_WIN32_NT, kX86, 0, "Microsoft Windows 2000"},
      {5, 1, kWork, VER_PLATFORM_WIN32_NT, kX64, 0, "Microsoft Windows XP"},
      {5, 2, kWork, VER_PLATFORM_WIN32_NT, kX64, 1, "Microsoft Windows XP Professional x64 Edition"},
      {5, 2, kWork, VER_PLATFORM_WIN32_NT, kX86, 0, "Microsoft Windows Server 2003"},
      {5, 2, kServer, VER_PLATFORM_WIN32_NT, kX64, 0, "Microsoft Windows Server 2003"},
      {5, 2, kServer, VER_PLATFORM_WIN32_NT, kX64, 1, "Microsoft Windows Server 2003 R2"},
      {5, 3, kWork, VER_PLATFORM_WIN32_NT, kX86, 0, ""},
      {6, 0, kWork, VER_PLATFORM_WIN32_NT, kX86, 0, "Microsoft Windows Vista"},
      {6, 0, kServer, VER_PLATFORM_WIN32_NT, kX86, 0, "Microsoft Windows Server 2008"},
      {6, 1, kWork, VER_PLATFORM_WIN32_NT, kX64, 0, "Win-7"},
      {6, 1, VER_NT_DOMAIN_CONTROLLER, VER_PLATFORM_WIN32_NT, kX64, 0, "Microsoft Windows Server 2008 R2"},
      {6, 2, kWork, VER_PLATFORM_WIN32_NT, kX64, 0, "Microsoft Windows 8"},
      {6, 2, kServer, VER_PLATFORM_WIN32_NT, kX64, 0, "Microsoft Windows Server 2012"},
      {6, 3, kWork, VER_PLATFORM_WIN32_NT, kX64, 0, ""},
      {3, 51, kWork, VER_PLATFORM_WIN32_NT, kX86, 0, "未知操作系统"},
      {10, 0, kWork, VER_PLATFORM_WIN32_NT, kX64, 0, "未知操作系统"},
  };
  for (const Case& c : cases) {
    // Every row reports its failures from the same source line, so the trace prints all of the
    // row's inputs to show which row failed.
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " type " << int(c.productType) << " platform "
                                    << c.platform << " arch " << c.architecture << " R2 " << c.serverR2);
    EXPECT_EQ(WindowsNameFromVersion(Version(c.major, c.minor, c.productType, c.platform), c.architecture, c.serverR2),
              c.name);
  }
}

// The running system as the layer reports it, back to its defaults afterwards.
class RunningSystem : public ::testing::Test {
 protected:
  // Puts the simulated version and system info back to their defaults, so a later test does not
  // inherit the last case's system.
  void TearDown() override {
    win32test::ResetWindowsVersion();
    win32test::ResetSystemInfo();
  }
};

// Version 6.3 is expected to give "Win-8" here, while the table test expects an empty name for
// 6.3. For 10.0, both product types give "Win-10". The build number stays the same in every case.
TEST_F(RunningSystem, NtdllsNumbersNameTheNewSystemsAndTheTableTheOlderOnes) {
  struct Case {
    DWORD major, minor;
    BYTE productType;
    WORD architecture;
    const char* name;
  } cases[] = {
      {10, 0, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_AMD64, "Win-10"},
      {10, 0, VER_NT_SERVER, PROCESSOR_ARCHITECTURE_AMD64, "Win-10"},  // Server 2016 and later
      {6, 3, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_INTEL, "Win-8"},  // 8.1
      {6, 2, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_AMD64, "Microsoft Windows 8"},
      {6, 1, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_INTEL, "Win-7"},
      {5, 2, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_AMD64, "Microsoft Windows XP Professional x64 Edition"},
      {5, 2, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_INTEL, "Microsoft Windows Server 2003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The version and the architecture must both be set before the call reads them.
    win32test::SetWindowsVersion(c.major, c.minor, 1000, c.productType);
    win32test::SetProcessorArchitecture(c.architecture);
    EXPECT_EQ(GetWindowsVersionName(), c.name);
  }
}

// A program folder with a driver file per width and name, and a fresh stand-in system root.
class DriverPlacement : public RunningSystem {
 protected:
  // The third argument of setenv overwrites any value already set. Each file's content is "<width>
  // <name>", so reading back the copied file shows which width and which name were picked. Only
  // these four names get a file, so a system named otherwise finds nothing to copy.
  void SetUp() override {
    setenv("PARVO_SYSROOT", root_.Path().c_str(), 1);
    for (const char* width : {"x64", "x32"})
      for (const char* name : {"Win-10", "Win-8", "Win-7", "Microsoft Windows 8"}) {
        std::filesystem::create_directories(program_ / "driver/" + width);
        WriteFile(program_ / "driver/" + width + "/" + name + ".sys", std::string(width) + " " + name);
      }
  }
  // The variable is unset before the base class resets the simulated system, so no later test
  // points at this fixture's deleted root.
  void TearDown() override {
    unsetenv("PARVO_SYSROOT");
    RunningSystem::TearDown();
  }
  // The single destination for every width and name.
  std::string Installed() const { return root_ / "system32/drivers/kestrix.sys"; }

  // Each fixture instance gets its own temporary folders for the program and for the system root.
  TempFolder program_{"driver-program"};
  TempFolder root_{"driver-sysroot"};
};

// PROCESSOR_ARCHITECTURE_IA64 is expected to pick the x64 file, and PROCESSOR_ARCHITECTURE_INTEL
// the x32 file.
TEST_F(DriverPlacement, TheFileForTheWidthAndSystemIsCopiedWhenNoneIsThere) {
  struct Case {
    WORD architecture;
    DWORD major, minor;
    const char* copied;
  } cases[] = {
      {PROCESSOR_ARCHITECTURE_AMD64, 10, 0, "x64 Win-10"},
      {PROCESSOR_ARCHITECTURE_IA64, 6, 3, "x64 Win-8"},
      {PROCESSOR_ARCHITECTURE_INTEL, 6, 1, "x32 Win-7"},
      {PROCESSOR_ARCHITECTURE_INTEL, 6, 2, "x32 Microsoft Windows 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copied);
    // The installed file is removed for each case, because an existing file is kept (see the next
    // test), and the first case's copy would otherwise hide the later ones.
    std::filesystem::remove(Installed());
    win32test::SetProcessorArchitecture(c.architecture);
    win32test::SetWindowsVersion(c.major, c.minor, 1000, VER_NT_WORKSTATION);
    // ASSERT ends the whole loop on the first failed copy, because the read that follows would
    // have no file to read.
    ASSERT_TRUE(PlaceDriverFile(program_.Path()));
    EXPECT_EQ(ReadFile(Installed()), c.copied);
  }
}

// When a file is already installed, the call still reports success and leaves the old content in
// place.
TEST_F(DriverPlacement, AnInstalledFileIsNeverReplaced) {
  std::filesystem::create_directories(root_ / "system32/drivers");
  WriteFile(Installed(), "older driver");
  EXPECT_TRUE(PlaceDriverFile(program_.Path()));
  EXPECT_EQ(ReadFile(Installed()), "older driver");
}

// The drivers folder must exist afterwards, because the throwing form of is_empty fails on a
// missing path. Its emptiness then shows that neither failed call left a partial file.
TEST_F(DriverPlacement, NoFileForTheSystemIsAFailedCopy) {
  win32test::SetWindowsVersion(6, 0, 1000, VER_NT_WORKSTATION);  // Vista: no file for it here
  EXPECT_FALSE(PlaceDriverFile(program_.Path()));
  win32test::SetWindowsVersion(4, 1, 1000, VER_NT_WORKSTATION);  // no name at all
  EXPECT_FALSE(PlaceDriverFile(program_.Path()));
  EXPECT_FALSE(std::filesystem::exists(Installed()));
  EXPECT_TRUE(std::filesystem::is_empty(root_ / "system32/drivers"));  // no half copy left
}

// The program folder the build lays out carries a file for every name the placement can pick.
TEST(DriverFilesOfTheProgramFolder, EveryNameHasAFileForEachWidth) {
  // The list holds every nonempty name that the two tests above expect. Each name must have a
  // built file for both widths under PARVO_DIST_DIR.
  const char* names[] = {"Win-7", "Win-8", "Win-10", "Microsoft Windows NT 4.0", "Microsoft Windows 95",
                         "Microsoft Windows 98", "Microsoft Windows Me", "Microsoft Windows 2000",
                         "Microsoft Windows XP", "Microsoft Windows XP Professional x64 Edition",
                         "Microsoft Windows Server 2003 R2", "Microsoft Windows Server 2003",
                         "Microsoft Windows Vista", "Microsoft Windows Server 2008",
                         "Microsoft Windows Server 2008 R2", "Microsoft Windows 8", "Microsoft Windows Server 2012"};
  for (const char* width : {"x64", "x32"})
    for (const char* name : names)
      EXPECT_TRUE(std::filesystem::is_regular_file(std::string(PARVO_DIST_DIR) + "/driver/" + width + "/" + name + ".sys"))
          << width << "/" << name;
}

}  // namespace
