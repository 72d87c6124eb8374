// The real program's automation socket against clients that misbehave: one that never reads its
// replies, one whose request nests without end, and more connections than the program serves
// at once. The program keeps answering the others throughout.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "line_peer.h"
#include "program/ProgramRun.h"

namespace {

using nlohmann::json;
using programtest::kPatience;
using programtest::ProgramFolder;
using programtest::ProgramProcess;
using testsupport::LinePeer;

std::string Line(const json& request) { return request.dump() + "\n"; }

TEST(AutomationLimits, AClientThatReadsNoRepliesIsDroppedAndTheOthersAreStillAnswered) {
  ProgramFolder folder;
  ProgramProcess& program = folder.Start();
  ASSERT_TRUE(program.Connect());
  ASSERT_TRUE(program.WaitForWindow("XML_Loading").is_object());
  // Each reply echoes the request's id: large replies for little work.
  const json large = {{"cmd", "windows"}, {"id", std::string(100000, 'x')}};
  std::size_t replySize = program.Request(large).dump().size();
  ASSERT_GT(replySize, 100000u);

  // Twice the replies the program keeps for a connection, never read.
  LinePeer hog(program.SocketPath());
  ASSERT_TRUE(hog.Connected());
  std::size_t count = (8u << 20) / replySize + 1;
  std::string requests;
  for (std::size_t i = 0; i < count; ++i) requests += Line(large);
  // The program may drop the hog before all of its requests have arrived: the send then fails.
  hog.Send(requests);

  // The UI thread never waits for the hog: the next request on another connection is answered.
  json windows = program.Request({{"cmd", "windows"}});
  ASSERT_EQ(windows["ok"], true) << windows.dump();
  ASSERT_TRUE(hog.WaitForClose(kPatience)) << "the hog was not dropped";
  // Less than every reply reached it (-1: the drop reset the connection).
  long long read = hog.ReadToEnd(kPatience);
  EXPECT_LT(read, static_cast<long long>(count * replySize));
  EXPECT_EQ(program.Request({{"cmd", "windows"}})["ok"], true);
  program.Kill();
}

TEST(AutomationLimits, ARequestNestedWithoutEndIsRefusedAndTheProgramGoesOn) {
  ProgramFolder folder;
  ProgramProcess& program = folder.Start();
  ASSERT_TRUE(program.Connect());
  ASSERT_TRUE(program.WaitForWindow("XML_Loading").is_object());
  LinePeer deep(program.SocketPath());
  ASSERT_TRUE(deep.Connected());
  ASSERT_TRUE(deep.Send("{\"cmd\":\"windows\",\"id\":" + std::string(60000, '[') + std::string(60000, ']') + "}\n"));
  std::string reply = deep.Receive(kPatience);
  ASSERT_FALSE(reply.empty()) << "no reply: the program ended";
  EXPECT_EQ(json::parse(reply, nullptr, false),
            json({{"ok", false}, {"error", "the request nests deeper than 32 levels"}}));
  EXPECT_EQ(program.Request({{"cmd", "windows"}})["ok"], true);
  program.Kill();
}

TEST(AutomationLimits, ConnectionsPastTheBoundAreRefusedAndTheServedOnesStayServed) {
  ProgramFolder folder;
  ProgramProcess& program = folder.Start();
  ASSERT_TRUE(program.Connect());  // one served connection already
  ASSERT_TRUE(program.WaitForWindow("XML_Loading").is_object());
  const std::size_t kServed = 32, kOpened = 40;
  std::vector<std::unique_ptr<LinePeer>> peers;
  for (std::size_t i = 0; i < kOpened; ++i) {
    peers.push_back(std::make_unique<LinePeer>(program.SocketPath()));
    ASSERT_TRUE(peers.back()->Connected());
  }
  // The program takes them in order: the ones past the bound are closed at once.
  const std::size_t kRefused = kOpened + 1 - kServed;
  for (std::size_t i = kOpened - kRefused; i < kOpened; ++i)
    EXPECT_EQ(peers[i]->ReadToEnd(kPatience), 0) << "connection " << i;
  for (std::size_t i = 0; i < kOpened - kRefused; ++i) {
    ASSERT_TRUE(peers[i]->Send(Line({{"cmd", "windows"}})));
    EXPECT_FALSE(peers[i]->Receive(kPatience).empty()) << "connection " << i;
  }
  // Room made, a new connection is served again.
  peers.clear();
  json reply;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    testsupport::LineClient fresh;
    std::string line;
    if (!fresh.Connect(program.SocketPath(), std::chrono::seconds(2)) ||
        !fresh.Request(json({{"cmd", "windows"}}).dump(), line, std::chrono::seconds(2)))
      return false;
    reply = json::parse(line, nullptr, false);
    return true;
  }));
  EXPECT_EQ(reply["ok"], true);
  program.Kill();
}

}  // namespace
