// Every Unix socket the program serves or reaches (its instance channel, the automation socket)
// lies past what a socket address holds when the system root, or the home it defaults under, is
// long; a second start still brings the first one's loading window forward.
#include <gtest/gtest.h>

#include "program/ProgramRun.h"
#include "test_support.h"

namespace {

using programtest::ProgramFolder;
using programtest::ProgramProcess;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

struct LongPathCase {
  const char* name;
  bool rootUnderHome;  // no PARVO_SYSROOT: the default under a home of 200 characters
};

class LongPaths : public ::testing::TestWithParam<LongPathCase> {};

TEST_P(LongPaths, ASecondStartStillRaisesTheFirstOnesLoadingWindow) {
  ProgramFolder folder;
  std::string longFolder = testsupport::MakeLongFolder(folder.Base(), 200);
  ASSERT_EQ(longFolder.size(), 200u);
  std::vector<std::string> environment =
      GetParam().rootUnderHome ? std::vector<std::string>{"PARVO_SYSROOT=", "XDG_STATE_HOME=", "HOME=" + longFolder}
                               : std::vector<std::string>{"PARVO_SYSROOT=" + longFolder};
  ProgramProcess& first = folder.Start({true, "", environment, longFolder});
  ASSERT_TRUE(first.Connect());
  ASSERT_TRUE(first.SettleLoadingWindow());

  ProgramProcess& second = folder.Start({false, "", environment, ""});
  EXPECT_EQ(second.Wait(), 255);
  std::string log = folder.Log();
  EXPECT_EQ(Count(log, "single instance: a second start brought the loading window forward"), 1u);
  EXPECT_EQ(Count(log, "asked to bring its window forward: raised"), 1u);

  first.Request({{"cmd", "click"}, {"window", "XML_Loading"}, {"name", "btn_close"}});
  EXPECT_EQ(first.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Roots, LongPaths,
                         ::testing::Values(LongPathCase{"LongSystemRoot", false}, LongPathCase{"LongHome", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
