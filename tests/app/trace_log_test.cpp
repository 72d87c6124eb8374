/*
 * Runs a copied child program with the argument "trace" and checks where its log lines land: in
 * the file appender a configuration under the program folder names, and in standard error, read
 * here as the debugger output. The child always runs with a working folder other than its program
 * folder where it matters, so relative paths must resolve against the executable. Lines are
 * compared whole and counted, so a duplicated, split or truncated line fails as surely as a
 * missing one.
 */
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using testsupport::TempFolder;

// Splits on '\n' only: a final newline adds no empty line, and a '\r' before a newline stays in
// the line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Counts exact whole-line matches, so a line with extra text around the message does not count.
size_t Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// The child runs from its own program folder while its working folder is another one: the
// configuration and the log file's relative name are both taken from the executable's folder.
TEST(TraceLog, AFileAppenderReceivesTheLevelNamedLines) {
  TempFolder program, elsewhere;
  testsupport::CopyExecutable(APP_TEST_CHILD, program / "app_test_child");
  std::filesystem::create_directory(program / "Config");
  testsupport::WriteFile(program / "Config/log4cplus.properties",
                     "log4cplus.rootLogger=TRACE, FILE\n"
                     "log4cplus.appender.FILE=log4cplus::FileAppender\n"
                     "log4cplus.appender.FILE.File=logs/trace.log\n"
                     "log4cplus.appender.FILE.CreateDirs=true\n"
                     "log4cplus.appender.FILE.layout=log4cplus::PatternLayout\n"
                     "log4cplus.appender.FILE.layout.ConversionPattern=%m%n\n");
  auto result = testsupport::Run({program / "app_test_child", "trace"}, elsewhere.Path());
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  // The relative name "logs/trace.log" must not have been resolved against the working folder.
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "logs"));

  auto logged = Lines(testsupport::ReadFile(program / "logs/trace.log"));
  auto debugger = Lines(result.errors);
  for (const auto* lines : {&logged, &debugger}) {
    EXPECT_EQ(Count(*lines, "[INFO] 游戏下载图片20 个"), 4u);
    for (const char* line : {"[CALL] call a", "[DEBUG] debug b", "[WARNING] warning c", "[ERROR] error d",
                             "[FATAL] fatal e"})
      EXPECT_EQ(Count(*lines, line), 1u) << line;
    // With the 7 characters of "[INFO] " the line is 1024 characters long, and it must arrive as
    // one unbroken line.
    EXPECT_EQ(Count(*lines, "[INFO] " + std::string(1024 - 7, 'x')), 1u);
    EXPECT_EQ(Count(*lines, "below the threshold"), 0u);
  }
  // A line with an unknown level reaches standard error but is kept out of the file.
  EXPECT_EQ(Count(debugger, "[NULL] no such level"), 1u);
  EXPECT_EQ(Count(logged, "[NULL] no such level"), 0u);
  // 4 repeated lines, 5 single level lines and the long line make 10, so the file holds nothing
  // else.
  EXPECT_EQ(logged.size(), 10u);
}

TEST(TraceLog, TheShippedConfigurationWritesBesideTheExecutable) {
  TempFolder program, elsewhere;
  testsupport::CopyExecutable(APP_TEST_CHILD, program / "app_test_child");
  std::filesystem::create_directory(program / "Config");
  std::filesystem::copy_file(std::string(PARVO_DIST_DIR) + "/Config/log4cplus.properties",
                             program / "Config/log4cplus.properties");
  auto result = testsupport::Run({program / "app_test_child", "trace"}, elsewhere.Path());
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  std::string log = testsupport::ReadFile(program / "log/parvo.log");
  // find allows whatever prefix the shipped layout adds, but the trailing "\n" requires the
  // message to end the line.
  EXPECT_NE(log.find("[INFO] 游戏下载图片20 个\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[FATAL] fatal e\n"), std::string::npos) << log;
}

// With no Config folder at all, the child still exits with 0 and writes its lines to standard
// error.
TEST(TraceLog, WithoutAConfigurationLinesStillReachTheDebuggerOutput) {
  TempFolder program;
  testsupport::CopyExecutable(APP_TEST_CHILD, program / "app_test_child");
  auto result = testsupport::Run({program / "app_test_child", "trace"}, program.Path());
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(Count(Lines(result.errors), "[WARNING] warning c"), 1u) << result.errors;
}

}  // namespace
