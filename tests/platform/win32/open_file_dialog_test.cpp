// The file-open dialog of the layer: an installed chooser answers it; without one, on a display,
// zenity's file selection does (a stand-in zenity here, which records its arguments), with the
// record's filter and title as arguments, never through a shell; otherwise it is cancelled.
#include <commdlg.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

class OpenFileDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    Save("DISPLAY", display_);
    Save("PATH", path_);
    record.lStructSize = 88;  // the 32-bit record's size, not this build's
    record.lpstrFilter = u"gif files(*.exe)\0*.exe\0All files (*.*)\0*.*\0";
    record.lpstrFile = file;
    record.nMaxFile = 260;
    record.lpstrFileTitle = title;
    record.nMaxFileTitle = 256;
  }
  void TearDown() override {
    win32::SetFileChooser(nullptr);
    Restore("DISPLAY", display_);
    Restore("PATH", path_);
  }
  // A zenity on an otherwise empty PATH that writes its arguments, one a line, to args.txt and
  // then prints `answer` and exits with `status`.
  void FakeZenity(const std::string& answer, int status) {
    std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + bin / "args.txt" +
                         "\nprintf '%s\\n' '" + answer + "'\nexit " + std::to_string(status) + "\n";
    testsupport::WriteFile(bin / "zenity", script);
    chmod((bin / "zenity").c_str(), 0755);
    setenv("DISPLAY", ":97", 1);
    setenv("PATH", bin.Path().c_str(), 1);
  }

  OPENFILENAMEW record = {};
  char16_t file[260] = {};
  char16_t title[256] = {};
  testsupport::TempFolder bin{"parvo-zenity"};

 private:
  static void Save(const char* name, std::string& value) {
    const char* current = std::getenv(name);
    value = current ? current : std::string("\1");
  }
  static void Restore(const char* name, const std::string& value) {
    if (value == "\1")
      unsetenv(name);
    else
      setenv(name, value.c_str(), 1);
  }
  std::string display_, path_;
};

TEST_F(OpenFileDialog, ZenityAnswersOnADisplayWithTheFilterAndTitleAsArguments) {
  FakeZenity("/home/user/games/the game.exe", 0);
  record.lpstrTitle = u"选择 $(touch pwned)";
  ASSERT_EQ(GetOpenFileNameW(&record), TRUE);
  EXPECT_EQ(std::u16string(file), u"/home/user/games/the game.exe");
  EXPECT_EQ(std::u16string(title), u"the game.exe");
  EXPECT_EQ(record.nFileOffset, 17);
  EXPECT_EQ(record.nFileExtension, 26);
  EXPECT_EQ(testsupport::ReadFile(bin / "args.txt"),
            "--file-selection\n--title=选择 $(touch pwned)\n--file-filter=gif files(*.exe) | *.exe\n"
            "--file-filter=All files (*.*) | *.*\n");
  struct stat unused;
  EXPECT_NE(stat("pwned", &unused), 0);
}

TEST_F(OpenFileDialog, IsCancelledWhenNobodyCanAnswer) {
  struct Case {
    const char* what;
    bool display;
    bool zenity;
    int zenityStatus;
    bool traceLine;
  };
  const Case cases[] = {
      {"headless", false, true, 0, false},
      {"a display without zenity", true, false, 0, true},
      {"zenity cancelled", true, true, 1, false},
  };
  for (const Case& c : cases) {
    if (c.zenity) FakeZenity("/chosen.exe", c.zenityStatus);
    else setenv("PATH", bin.Path().c_str(), 1);
    if (c.display) setenv("DISPLAY", ":97", 1);
    else unsetenv("DISPLAY");
    if (!c.zenity) std::remove((bin / "zenity").c_str());
    std::string trace;
    {
      testsupport::CapturedStderr captured;
      EXPECT_EQ(GetOpenFileNameW(&record), FALSE) << c.what;
      trace = captured.Text();
    }
    EXPECT_EQ(CommDlgExtendedError(), 0u) << c.what;
    EXPECT_EQ(file[0], u'\0') << c.what;
    EXPECT_EQ(trace.find("GetOpenFileNameW") != std::string::npos, c.traceLine) << c.what << ": " << trace;
  }
}

TEST_F(OpenFileDialog, AnInstalledChooserAnswersAndAPathTooLongForTheBufferFails) {
  win32::SetFileChooser([](const OPENFILENAMEW&, std::u16string& path) {
    path = u"/games/start.exe";
    return true;
  });
  ASSERT_EQ(GetOpenFileNameW(&record), TRUE);
  EXPECT_EQ(std::u16string(file), u"/games/start.exe");
  record.nMaxFile = 16;  // one short of the path and its terminator
  file[0] = u'\0';
  EXPECT_EQ(GetOpenFileNameW(&record), FALSE);
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  EXPECT_EQ(file[0], u'\0');
}

}  // namespace
