/*
 * Tests the layer's ShellExecuteW and CreateProcessW by running real scripts written into a
 * temporary folder. While PARVO_SHELL_RECORD names a file, each call appends one JSON object per
 * line to it, and Recorded parses those lines so a test can check what a call saw and decided.
 * Tests that unset the variable instead watch an xdg-open placed first on PATH. RunToEnd starts a
 * command line, waits on both returned handles and gives the exit code, and ScopedVariable puts
 * back each environment variable a test changes.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <shellapi.h>
#include <windows.h>

#include "test_support.h"

namespace {

using nlohmann::json;
using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::WriteFile;

// The test's paths are ASCII.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  // The old value is saved before setenv overwrites it; had_ tells an unset variable from an empty
  // one, so the destructor knows whether to unset or restore.
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; every caller here passes a
  // string literal.
  const char* name_;
  std::string old_;
  bool had_ = false;
};

class ShellCalls : public ::testing::Test {
 protected:
  // Reads the whole record on each call; json::parse throws on a line that is not one complete
  // object, so each recorded call must fill exactly one line.
  std::vector<json> Recorded() const {
    std::vector<json> lines;
    std::istringstream text(ReadFile(record_));
    for (std::string line; std::getline(text, line);) lines.push_back(json::parse(line));
    return lines;
  }
  std::string Script(const std::string& name, const std::string& body) const {
    std::string path = folder_.Path() + "/" + name;
    WriteFile(path, "#!/bin/sh\n" + body);
    // Executable by its owner only, enough for the layer to run it.
    chmod(path.c_str(), 0700);
    return path;
  }
  // Starts the command line and waits for the program to end; its exit code, or -1.
  long RunToEnd(LPCWSTR application, std::u16string commandLine, LPVOID environment = nullptr, DWORD flags = 0,
                LPCWSTR folder = nullptr, BOOL inherit = FALSE) {
    PROCESS_INFORMATION information{};
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // An empty command line is passed as null rather than as an empty string, so the application
    // name alone decides what runs.
    if (!CreateProcessW(application, commandLine.empty() ? nullptr : commandLine.data(), nullptr, nullptr, inherit,
                        flags, environment, folder, &startup, &information))
      return -1;
    // Both the process and its thread handle must become signalled; a wait that times out fails
    // the expectation but still goes on to read the code.
    EXPECT_EQ(WaitForSingleObject(information.hProcess, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(information.hThread, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(information.hProcess, &code));
    CloseHandle(information.hThread);
    CloseHandle(information.hProcess);
    // -1 comes only from a failed CreateProcessW, never from a child.
    return code;
  }

  // Members initialize in order: record_ needs folder_'s path, and recording_ then points
  // PARVO_SHELL_RECORD at record_ for the whole test and is undone first on destruction.
  TempFolder folder_{"parvo-shell"};
  std::string record_ = folder_.Path() + "/record.jsonl";
  ScopedVariable recording_{"PARVO_SHELL_RECORD", record_};
};

TEST_F(ShellCalls, ShellExecuteOpensOnlyAbsoluteWebAddresses) {
  struct Case {
    const char* what;
    const char16_t* operation;
    const char16_t* file;
    INT_PTR result;
    DWORD error;
  };
  // Only http and https with a host open, giving a result above 32, 42 here; another scheme or
  // verb is SE_ERR_NOASSOC, and anything that is not an absolute web address, including one with a
  // blank or line break inside, is SE_ERR_FNF.
  const Case cases[] = {
      {"http", u"open", u"http://127.0.0.1:18380/web/download?v=1.2", 42, 0},
      {"https, scheme in capitals, no verb", nullptr, u"HTTPS://example.invalid/a#b", 42, 0},
      {"another scheme", u"open", u"ftp://example.invalid/file", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {"a local file as URL", u"open", u"file:///etc/passwd", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {"script", u"open", u"javascript:alert(1)", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {"a program's path", u"open", u"C:\\Windows\\system32\\calc.exe", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"a Linux path", u"open", u"/usr/bin/id", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"no host", u"open", u"http:///etc/passwd", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"a blank inside", u"open", u"http://a.invalid/x --help", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"a line break inside", u"open", u"http://a.invalid/\nx", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"empty", u"open", u"", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"another verb", u"edit", u"http://a.invalid/", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared so each failure's error comes from this call alone.
    SetLastError(0);
    INT_PTR result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, c.operation, c.file, nullptr, nullptr, 5));
    if (c.error == 0) {
      EXPECT_GT(result, 32);
    } else {
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  std::vector<json> lines = Recorded();
  // Refused calls are recorded too: one line for each case.
  ASSERT_EQ(lines.size(), std::size(cases));
  EXPECT_EQ(lines[0], json({{"call", "ShellExecuteW"},
                            {"window", false},
                            {"operation", "open"},
                            {"file", "http://127.0.0.1:18380/web/download?v=1.2"},
                            {"parameters", nullptr},
                            {"directory", nullptr},
                            {"show", 5},
                            {"result", 42}}));
  // A null verb is recorded as null, not replaced by open.
  EXPECT_EQ(lines[1]["operation"], nullptr);
  // The line break stays inside the JSON string, so the record still holds one line per call.
  EXPECT_EQ(lines[9]["file"], "http://a.invalid/\nx");
  EXPECT_EQ(lines[9]["result"], SE_ERR_FNF);
}

TEST_F(ShellCalls, WithoutTheRecordTheOpenerGetsTheAddressAsItsOneArgument) {
  unsetenv("PARVO_SHELL_RECORD");
  std::string seen = folder_.Path() + "/seen";
  std::string bin = folder_.Path() + "/bin";
  std::filesystem::create_directories(bin);
  // This xdg-open writes its argument count and arguments to a .part file and then renames it, so
  // the wait below sees the file only once it is complete.
  WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > " + seen + ".part && mv " + seen + ".part " + seen + "\n");
  chmod((bin + "/xdg-open").c_str(), 0700);
  // Put first on PATH so this xdg-open is found before any installed one.
  ScopedVariable path("PATH", bin + ":" + std::getenv("PATH"));
  // Nothing a shell would act on reaches one.
  const char16_t* url = u"https://a.invalid/$(touch${IFS}x);id|cat&`id`'\"";
  EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", url, nullptr, nullptr, 5)), 32);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return std::filesystem::exists(seen); }));
  // One argument, the address byte for byte; had a shell read it, the $(touch${IFS}x) in it would
  // have created the file x checked below.
  EXPECT_EQ(ReadFile(seen), "1\nhttps://a.invalid/$(touch${IFS}x);id|cat&`id`'\"\n");
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() + "/x"));

  // A PATH naming a folder that does not exist leaves no opener to run: SE_ERR_FNF with
  // ERROR_FILE_NOT_FOUND.
  ScopedVariable noOpener("PATH", folder_.Path() + "/nothing-here");
  SetLastError(0);
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", u"http://a.invalid/", nullptr, nullptr, 5)),
            SE_ERR_FNF);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The opener's exit status says whether it could open the address; one that runs on (it waits for
// the browser) has handed the address on.
TEST_F(ShellCalls, AnOpenerThatCannotOpenTheAddressMakesTheCallFail) {
  unsetenv("PARVO_SHELL_RECORD");
  struct Case {
    const char* what;
    const char* opener;
    INT_PTR result;
    DWORD error;
    const char* said;
  };
  // exit 3 gives status 3; kill -KILL $$ kills the script's own shell, reported as 137, that is
  // 128 plus signal 9; sleep 4 is still running when the call returns, so it counts as handed on,
  // with 42 and no message.
  const Case cases[] = {
      {"no browser", "echo 'xdg-open: no method available for opening' >&2\nexit 3\n", SE_ERR_NOASSOC,
       ERROR_NO_ASSOCIATION, "ShellExecuteW: xdg-open could not open the address (exit status 3)\n"},
      {"ended by a signal", "kill -KILL $$\n", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION,
       "ShellExecuteW: xdg-open could not open the address (exit status 137)\n"},
      {"still waiting for the browser", "sleep 4\n", 42, 0, ""},
  };
  std::string bin = folder_.Path() + "/bin";
  std::filesystem::create_directories(bin);
  ScopedVariable path("PATH", bin + ":" + std::getenv("PATH"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(bin + "/xdg-open", std::string("#!/bin/sh\n") + c.opener);
    chmod((bin + "/xdg-open").c_str(), 0700);
    SetLastError(0);
    ::testing::internal::CaptureStderr();
    INT_PTR result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", u"https://a.invalid/", nullptr, nullptr, 5));
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(GetLastError(), c.error);
    // An empty said means a success must print nothing naming ShellExecuteW.
    if (*c.said) {
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    } else {
      EXPECT_EQ(said.find("ShellExecuteW"), std::string::npos) << said;
    }
  }
}

TEST_F(ShellCalls, CreateProcessSplitsTheCommandLineAsWindowsDoes) {
  struct Case {
    const char* what;
    std::u16string line;
    std::vector<std::string> arguments;
  };
  // In p a\\"b c" d\"e, two backslashes before a quote become one and the quote opens a group,
  // giving a\b c, while one backslash escapes the quote, giving d"e; backslashes not before a
  // quote stay as written, and a doubled quote inside a group gives one quote.
  const Case cases[] = {
      {"blanks and tabs", u"prog  a\tb", {"prog", "a", "b"}},
      {"quoted first token keeps backslashes", u"\"C:\\Program Files\\p.exe\" x", {"C:\\Program Files\\p.exe", "x"}},
      {"quotes group", u"p \"a b\" c", {"p", "a b", "c"}},
      {"backslashes before a quote", u"p a\\\\\"b c\" d\\\"e", {"p", "a\\b c", "d\"e"}},
      {"backslashes elsewhere stand", u"p C:\\dir\\ x\\\\y", {"p", "C:\\dir\\", "x\\\\y"}},
      {"two quotes inside a group", u"p \"a\"\"b\"", {"p", "a\"b"}},
      {"an empty argument", u"p \"\" x", {"p", "", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // /bin/true ignores its arguments; only the record shows how the line was split.
    EXPECT_EQ(RunToEnd(u"/bin/true", c.line), 0);
  }
  std::vector<json> lines = Recorded();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(lines[i]["call"], "CreateProcessW");
    EXPECT_EQ(lines[i]["program"], "/bin/true");
    EXPECT_EQ(lines[i]["arguments"], json(cases[i].arguments));
    EXPECT_EQ(lines[i]["started"], true);
    EXPECT_GT(lines[i]["pid"].get<int>(), 0);
  }
}

TEST_F(ShellCalls, CreateProcessFindsTheModuleOfAnUnquotedPathWithBlanks) {
  std::string folder = folder_.Path() + "/my games";
  std::filesystem::create_directories(folder);
  std::string out = folder_.Path() + "/out";
  std::string game = folder + "/the game";
  // The script writes $0 and then each argument followed by | and exits 3, so the exit code shows
  // which program ran.
  WriteFile(game, "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > '" + out + "'\nexit 3\n");
  chmod(game.c_str(), 0700);
  std::u16string line = Wide(game + " --level 2");
  // The program runs although the first token up to a blank ends in /my and names no file; the
  // module is found by reading on past the blanks.
  EXPECT_EQ(RunToEnd(nullptr, line), 3);
  // The program sees the whole command line, split at every blank as Windows splits it.
  EXPECT_EQ(ReadFile(out), game + "|games/the|game|--level|2|");
  // A drive-form path names the same file.
  std::string drivePath = "C:" + game;
  for (char& c : drivePath)
    if (c == '/') c = '\\';
  // The quoted drive form, backslashes and all, is turned back into the Linux path, as the
  // record's program field shows.
  EXPECT_EQ(RunToEnd(nullptr, u"\"" + Wide(drivePath) + u"\""), 3);
  EXPECT_EQ(Recorded().back()["program"], game);
}

// A child's end is seen both by its waiters and by the thread that collects it: whichever comes
// first, the exit code read after the wait is the child's own.
TEST_F(ShellCalls, TheExitCodeAfterTheWaitIsTheChildsOwn) {
  std::string script = Script("three", "exit 3\n");
  // A hundred runs give the race between the waiter and the collecting thread many chances to
  // yield a wrong code.
  for (int run = 0; run < 100; ++run) {
    SCOPED_TRACE(run);
    // u"" is passed on as a null command line.
    ASSERT_EQ(RunToEnd(Wide(script).c_str(), u""), 3);
  }
}

TEST_F(ShellCalls, CreateProcessGivesTheChildItsEnvironmentFolderAndOnlyTheDescriptorsAsked) {
  std::string out = folder_.Path() + "/out";
  std::string descriptors = folder_.Path() + "/descriptors";
  // The listing goes straight to a file: a pipe would show the shell's own pipe ends, whose low
  // numbers can be the very descriptor asked about.
  std::string script = Script("show", "{ pwd; env | sort; } > '" + out + "'\nls /proc/$$/fd > '" + descriptors + "'\n");
  // The listing of /proc/$$/fd has one descriptor number per entry.
  auto childHas = [&](int descriptor) {
    std::istringstream listed(ReadFile(descriptors));
    for (int number; listed >> number;)
      if (number == descriptor) return true;
    return false;
  };
  std::u16string app = Wide(script);
  std::string work = folder_.Path() + "/work";
  std::filesystem::create_directories(work);
  // A UTF-16 block of NUL-terminated entries ended by the extra NUL the literal adds; B's value ü
  // must reach the child in UTF-8, the bytes checked below.
  const char16_t block[] = u"A=1\0B=\u00fc\0PATH=/usr/bin:/bin\0";
  EXPECT_EQ(RunToEnd(app.c_str(), u"", const_cast<char16_t*>(block), CREATE_UNICODE_ENVIRONMENT,
                     Wide(work).c_str()),
            0);
  std::string shown = ReadFile(out);
  // rfind at position 0 checks that the output starts with the working folder pwd printed.
  EXPECT_EQ(shown.rfind(work + "\n", 0), 0u) << shown;
  EXPECT_NE(shown.find("\nA=1\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nB=\xc3\xbc\n"), std::string::npos) << shown;
  // The given block replaces the environment as a whole, so the record variable the fixture set
  // does not reach the child.
  EXPECT_EQ(shown.find("PARVO_SHELL_RECORD"), std::string::npos) << shown;
  EXPECT_EQ(Recorded().back()["environment"], json({"A=1", "B=\xc3\xbc", "PATH=/usr/bin:/bin"}));

  // A descriptor of ours that would survive an exec goes along only when asked.
  int kept = open("/dev/null", O_RDONLY);
  // open sets no close-on-exec flag, so this descriptor would survive an exec; 3 or above means it
  // is none of the standard streams.
  ASSERT_GE(kept, 3);
  // Without CREATE_UNICODE_ENVIRONMENT the block is read as narrow characters.
  const char narrow[] = "PATH=/usr/bin:/bin\0";
  EXPECT_EQ(RunToEnd(app.c_str(), u"", const_cast<char*>(narrow)), 0);
  // Standard input is passed on regardless of the inherit flag.
  EXPECT_TRUE(childHas(0)) << ReadFile(descriptors);
  EXPECT_FALSE(childHas(kept)) << kept << " in " << ReadFile(descriptors);
  // Inheriting handles is the only change, and now the descriptor is listed.
  EXPECT_EQ(RunToEnd(app.c_str(), u"", const_cast<char*>(narrow), 0, nullptr, TRUE), 0);
  EXPECT_TRUE(childHas(kept)) << kept << " not in " << ReadFile(descriptors);
  close(kept);
}

TEST_F(ShellCalls, CreateProcessFailsAsWindowsReportsIt) {
  std::string plain = folder_.Path() + "/plain";
  WriteFile(plain, "not a program");
  // Mode 0600 leaves it unexecutable, hence ERROR_ACCESS_DENIED.
  chmod(plain.c_str(), 0600);
  std::string noFormat = folder_.Path() + "/noformat";
  // Executable, but neither a binary the system runs nor a script with a #! line, hence
  // ERROR_BAD_EXE_FORMAT.
  WriteFile(noFormat, "\x01\x02\x03 not a program");
  chmod(noFormat.c_str(), 0700);
  struct Case {
    const char* what;
    std::u16string application;
    std::u16string line;
    std::u16string folder;
    DWORD error;
  };
  const Case cases[] = {
      {"no such program", u"", u"parvo-no-such-program --x", u"", ERROR_FILE_NOT_FOUND},
      {"not allowed to run", Wide(plain), u"", u"", ERROR_ACCESS_DENIED},
      {"no program format", Wide(noFormat), u"", u"", ERROR_BAD_EXE_FORMAT},
      {"no such working folder", u"/bin/true", u"", u"/nonexistent/folder", ERROR_DIRECTORY},
      {"nothing named", u"", u"", u"", ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::u16string line = c.line;
    PROCESS_INFORMATION information{};
    STARTUPINFOW startup{};
    // Cleared so each error read comes from this call.
    SetLastError(0);
    EXPECT_FALSE(CreateProcessW(c.application.empty() ? nullptr : c.application.c_str(),
                                line.empty() ? nullptr : line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                c.folder.empty() ? nullptr : c.folder.c_str(), &startup, &information));
    EXPECT_EQ(GetLastError(), c.error);
  }
  std::vector<json> lines = Recorded();
  ASSERT_EQ(lines.size(), 4u);  // a call naming nothing starts nothing to record
  EXPECT_EQ(lines[0]["started"], false);
  // The first case's record shows the failed start and its error.
  EXPECT_EQ(lines[0]["error"], ERROR_FILE_NOT_FOUND);
}

TEST_F(ShellCalls, AChildWhoseHandlesWereClosedEarlyIsCollectedWhenItEnds) {
  std::u16string line = u"/bin/sleep 0.2";
  PROCESS_INFORMATION information{};
  STARTUPINFOW startup{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &information));
  std::string proc = "/proc/" + std::to_string(information.dwProcessId);
  // With both handles closed at once nobody waits on the child, yet the layer must still reap it
  // when it exits.
  CloseHandle(information.hProcess);
  CloseHandle(information.hThread);
  // A zombie would keep its /proc entry until this process ends.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !std::filesystem::exists(proc); }, std::chrono::seconds(30)));
}

}  // namespace
