/*
 * Runs the test child in each crash mode inside a fresh PID namespace and checks what the crash
 * handler leaves behind: "Fatal Error" on standard error, exit status 21, the companion ended by
 * SIGKILL when one runs, and an owner-only dump file. ParseDump reads the dump as a header
 * followed by type-and-size sections, copies the exception, register, stack and maps sections, and
 * marks the dump complete only when the sections fill the file exactly and their number matches
 * the header. One case table drives every mode through the same checks.
 */
#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"
#include "win32/crash_dump_format.h"

namespace {

using testsupport::TempFolder;

// Fields start zeroed, so a section that is absent or has the wrong size leaves zeros, which the
// test's checks then catch (a rip of 0, for example).
struct ParsedDump {
  win32::CrashDumpHeader header{};
  win32::CrashDumpException exception{};
  win32::CrashDumpRegisters registers{};
  std::uint64_t stackAddress = 0;
  std::size_t stackBytes = 0;
  std::string maps;
  // Set only at the end of ParseDump; every early return leaves it false.
  bool complete = false;
};

// Returns a partly filled record on short or truncated input instead of failing, so callers must
// check complete before trusting the other fields.
ParsedDump ParseDump(const std::string& dump) {
  ParsedDump parsed;
  if (dump.size() < sizeof parsed.header) return parsed;
  std::memcpy(&parsed.header, dump.data(), sizeof parsed.header);
  std::size_t offset = sizeof parsed.header;
  std::uint32_t sections = 0;
  // Stops once fewer bytes remain than one section descriptor; a trailing partial descriptor
  // leaves offset short of dump.size(), so complete stays false.
  while (offset + sizeof(win32::CrashDumpSection) <= dump.size()) {
    win32::CrashDumpSection section;
    std::memcpy(&section, dump.data() + offset, sizeof section);
    offset += sizeof section;
    if (offset + section.size > dump.size()) return parsed;
    const char* body = dump.data() + offset;
    switch (section.type) {
      case win32::kCrashDumpException:
        // Exception and register sections are copied only at their exact struct size; a section of
        // another size is skipped but still counted.
        if (section.size == sizeof parsed.exception) std::memcpy(&parsed.exception, body, section.size);
        break;
      case win32::kCrashDumpRegisters:
        if (section.size == sizeof parsed.registers) std::memcpy(&parsed.registers, body, section.size);
        break;
      case win32::kCrashDumpStack:
        // The first 8 bytes of the body are the stack's start address and the rest is the copied
        // stack: a 4104-byte section gives stackBytes 4096. A section under 8 bytes is skipped.
        if (section.size >= 8) std::memcpy(&parsed.stackAddress, body, 8), parsed.stackBytes = section.size - 8;
        break;
      case win32::kCrashDumpMaps:
        // A later maps section replaces an earlier one.
        parsed.maps.assign(body, section.size);
        break;
    }
    offset += section.size;
    ++sections;
  }
  // Example: a header claiming 4 sections over a file of 5 whole sections ends with offset equal
  // to the size but sections at 5, so the dump is incomplete.
  parsed.complete = offset == dump.size() && sections == parsed.header.sectionCount;
  return parsed;
}

// The child runs from a folder of its own, started from another working folder, in a PID
// namespace with a companion stand-in (a copy of sleep named vozoviri.exe) beside it.
TEST(CrashHandler, AFaultWritesTheDumpEndsTheCompanionAndExitsWithFatalError) {
  if (!testsupport::CanUsePidNamespace()) GTEST_SKIP() << "needs PID namespaces (root) to end processes by name safely";
  struct Case {
    const char* mode;
    int signal;
    bool faultAddressKnown;
    bool stackCopied;
    bool companion;
    bool olderDump;  // a dump of an earlier run, readable by all, is overwritten
    bool linkedDump = false;  // a link in the dump's place is replaced, its target left alone
  } cases[] = {
      {"crash-main", SIGSEGV, true, true, true, true},
      {"crash-worker", SIGSEGV, true, true, true, true},
      {"crash-abort", SIGABRT, false, true, true, true},
      {"crash-overflow", SIGSEGV, false, false, true, true},
      {"crash-replaced", SIGSEGV, true, true, true, true},
      {"crash-main", SIGSEGV, true, true, false, false},
      {"crash-main", SIGSEGV, true, true, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.companion ? "" : " without companion"));
    TempFolder program, elsewhere;
    testsupport::CopyExecutable(APP_TEST_CHILD, program / "app_test_child");
    testsupport::CopyExecutable("/bin/sleep", program / "vozoviri.exe");
    if (c.olderDump) {
      // The older dump is given mode 0644 so that the 0600 check further down shows the mode is
      // reset when the file is overwritten.
      testsupport::WriteFile(program / "CrashDumpFile.dmp", "an older dump");
      chmod((program / "CrashDumpFile.dmp").c_str(), 0644);
    }
    const std::string linkTarget = elsewhere / "precious";
    if (c.linkedDump) {
      testsupport::WriteFile(linkTarget, "not a dump");
      chmod(linkTarget.c_str(), 0644);
      std::filesystem::create_symlink(linkTarget, program / "CrashDumpFile.dmp");
    }
    std::string child = program / "app_test_child";
    // The background job is a forked shell until its exec: the fault comes once it is vozoviri.exe.
    std::string script = c.companion ? "'" + program / "vozoviri.exe" + "' 60 & companion=$!; tries=0; "
                                       "until [ \"$(readlink /proc/$companion/exe)\" = '" + program / "vozoviri.exe" +
                                       "' ] || [ $tries -ge 3000 ]; do sleep 0.01; tries=$((tries + 1)); done; "
                                     : std::string();
    // A process killed by a signal would show as 128 + the signal, so child=21 shows the child
    // itself exited with status 21.
    script += "'" + child + "' " + c.mode + "; echo child=$?;";
    // 137 is 128 + SIGKILL (9); a companion left alone would sleep its 60 s and give 0.
    if (c.companion) script += " wait $companion; echo companion=$?";
    // The working folder is elsewhere, so finding the dump in program shows it is written beside
    // the executable, not in the working folder.
    auto result = testsupport::Run({"unshare", "-p", "-f", "--mount-proc", "sh", "-c", script}, elsewhere.Path(),
                               testsupport::CrashChildEnvironment());

    EXPECT_NE(result.errors.find("Fatal Error\n"), std::string::npos) << result.errors;
    EXPECT_NE(result.output.find("child=21\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("other filter ran"), std::string::npos);
    EXPECT_EQ(result.output.find("still running"), std::string::npos);
    if (c.companion) {
      EXPECT_NE(result.output.find("找到进程: vozoviri.exe\n"), std::string::npos) << result.output;
      EXPECT_NE(result.output.find("companion=137\n"), std::string::npos) << result.output;
    } else {
      EXPECT_EQ(result.output.find("找到进程"), std::string::npos) << result.output;
    }
    // The child installs its own filter after the handler: the test expects the previous filter to
    // be reported as null and OtherFilter never to run.
    if (std::string(c.mode) == "crash-replaced") {
      EXPECT_NE(result.output.find("replaced-returned=null\n"), std::string::npos) << result.output;
    }

    // The dump holds raw stack: its owner alone may read it, new or overwritten.
    struct stat info {};
    // The link itself must be gone, and its target unchanged in both content and mode.
    if (c.linkedDump) {
      EXPECT_FALSE(std::filesystem::is_symlink(program / "CrashDumpFile.dmp"));
      EXPECT_EQ(testsupport::ReadFile(linkTarget), "not a dump");
      ASSERT_EQ(stat(linkTarget.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0644u);
    }
    ASSERT_EQ(stat((program / "CrashDumpFile.dmp").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ParsedDump dump = ParseDump(testsupport::ReadFile(program / "CrashDumpFile.dmp"));
    // Asserted, so that the field checks below never run on a half-parsed dump.
    ASSERT_TRUE(dump.complete);
    EXPECT_EQ(std::memcmp(dump.header.magic, win32::kCrashDumpMagic, 8), 0);
    EXPECT_EQ(dump.header.version, win32::kCrashDumpVersion);
    EXPECT_EQ(dump.exception.signal, static_cast<std::uint32_t>(c.signal));
    EXPECT_NE(dump.exception.exceptionCode, 0u);
    // The expected line is rebuilt from the dump's faultAddress with the child's own %p format, so
    // it matches only if the dump records the exact page the child wrote to.
    if (c.faultAddressKnown) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "fault-address=%p\n",
                    reinterpret_cast<void*>(static_cast<std::uintptr_t>(dump.exception.faultAddress)));
      EXPECT_NE(result.output.find(expected), std::string::npos) << result.output;
    }
    EXPECT_NE(dump.registers.rip, 0u);
    EXPECT_EQ(dump.stackAddress, dump.registers.rsp);
    // In the overflow case the stack may be copied empty, so only the upper bound below is checked
    // there.
    if (c.stackCopied) {
      EXPECT_GT(dump.stackBytes, 0u);
    }
    EXPECT_LE(dump.stackBytes, win32::kCrashDumpStackBytes);
    EXPECT_NE(dump.maps.find("app_test_child"), std::string::npos);
  }
}

}  // namespace
