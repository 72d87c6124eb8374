// The control protocol's lines and requests, as byte strings: no socket.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/CommandTable.h"
#include "control/LineSplitter.h"
#include "control/Replies.h"
#include "control/Request.h"

namespace {

using control::LineSplitter;
using nlohmann::json;

// The line limit is 64 bytes; each chunk must be taken, and every complete line drained, before
// the next chunk.
std::vector<std::string> Split(const std::vector<std::string>& chunks) {
  LineSplitter splitter(64);
  std::vector<std::string> lines;
  for (const std::string& chunk : chunks) {
    EXPECT_TRUE(splitter.Take(chunk.data(), chunk.size()));
    for (std::string line; splitter.Next(line);) lines.push_back(line);
  }
  return lines;
}

// A carriage return is dropped before the newline even when the two arrive in separate chunks,
// empty lines yield nothing, and a line with no newline yet stays held.
TEST(LineSplitter, CutsLinesWhereverTheChunksEnd) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  } cases[] = {
      {"one line", {"{\"cmd\":1}\n"}, {"{\"cmd\":1}"}},
      {"two in one chunk", {"a\nb\n"}, {"a", "b"}},
      {"a line over three chunks", {"ab", "c", "d\n"}, {"abcd"}},
      {"a carriage return before the end", {"a\r\n", "b\r", "\n"}, {"a", "b"}},
      {"blank lines skipped", {"\n\r\n", "a\n\n"}, {"a"}},
      {"the open line waits", {"a\nb"}, {"a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.chunks), c.lines) << c.name;
}

TEST(LineSplitter, OnlyTheLineStillArrivingIsHeldToTheLimit) {
  constexpr std::size_t kMaxLine = 1000;
  LineSplitter splitter(kMaxLine);
  // Complete lines ahead of it do not count: the limit is the open line's.
  std::string head = "a\n" + std::string(kMaxLine - 1, 'y');
  // The open line is 999 bytes after the complete "a"; one more y makes exactly 1000 and is taken,
  // and a second makes 1001, which is refused even though its newline arrives in the same chunk.
  ASSERT_TRUE(splitter.Take(head.data(), head.size()));
  ASSERT_TRUE(splitter.Take("y", 1));
  EXPECT_FALSE(splitter.Take("y\n", 2));
}

TEST(ParseRequest, RefusesWhatIsNoObjectAndWhatNestsTooDeep) {
  // The object counts as one level and each '[' as another, so kMaxRequestDepth-1 brackets parse
  // while kMaxRequestDepth brackets are refused, as are 60000; a refused request stays null.
  auto nested = [](int depth) {
    return "{\"cmd\":\"x\",\"id\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  struct Case {
    std::string line;
    const char* fault;  // null: parsed
  } cases[] = {
      {"{\"cmd\":\"status\",\"id\":7}", nullptr},
      {nested(control::kMaxRequestDepth - 1), nullptr},
      {nested(control::kMaxRequestDepth), "the request nests deeper than 32 levels"},
      {nested(60000), "the request nests deeper than 32 levels"},
      {"[1,2]", "the request is no JSON object"},
      {"{\"cmd\":", "the request is no JSON object"},
      {"\"text\"", "the request is no JSON object"},
  };
  for (const Case& c : cases) {
    json request;
    std::string fault;
    bool parsed = control::ParseRequest(c.line, request, fault);
    EXPECT_EQ(parsed, c.fault == nullptr) << c.line.substr(0, 60);
    if (!c.fault) continue;
    EXPECT_EQ(fault, c.fault) << c.line.substr(0, 60);
    EXPECT_TRUE(request.is_null());
  }
}

TEST(Request, KeepsTheFirstFaultAndTheTableNamesTheCommand) {
  json body = {{"cmd", "wait"}, {"from", 3}, {"timeout", -1}, {"count", "2"}};
  control::Request request(body);
  // An absent optional number keeps its default and succeeds, -1 and the string "2" fail and leave
  // their defaults, and Failure reports only the first fault, the timeout's.
  std::uint64_t from = 0, timeout = 5000, count = 1, absent = 9;
  EXPECT_TRUE(request.OptionalNumber("from", from));
  EXPECT_TRUE(request.OptionalNumber("absent", absent));
  EXPECT_FALSE(request.OptionalNumber("timeout", timeout));
  EXPECT_FALSE(request.RequireNumber("count", count));
  EXPECT_EQ(from, 3u);
  EXPECT_EQ(absent, 9u);
  EXPECT_EQ(timeout, 5000u);
  EXPECT_EQ(request.Failure(), json({{"ok", false}, {"error", "\"timeout\" must be an unsigned number in range"}}));

  control::CommandTable<int> table = {{"wait", 1}, {"status", 2}};
  struct Case {
    json body;
    int command;  // 0: none
    const char* fault;
  } cases[] = {
      {{{"cmd", "status"}}, 2, ""},
      {{{"cmd", "launch"}}, 0, "unknown command \"launch\""},
      {{{"cmd", 4}}, 0, "a request is a JSON object with \"cmd\""},
      {json::object(), 0, "a request is a JSON object with \"cmd\""},
  };
  // Find reads cmd from the request and leaves the fault empty on a match; it names an unknown
  // command, and gives one message for a cmd that is missing or is not a string.
  for (const Case& c : cases) {
    control::Request asked(c.body);
    const int* found = table.Find(asked);
    EXPECT_EQ(found ? *found : 0, c.command) << c.body.dump();
    EXPECT_EQ(asked.Fault(), c.fault) << c.body.dump();
  }
}

TEST(Replies, AReplyIsOneLineEvenWithBytesThatAreNoUtf8) {
  // Keys come out sorted and the line ends in one newline; the 0xFF byte, being no UTF-8, becomes
  // the three bytes of U+FFFD, and extra fields sit beside error and ok.
  EXPECT_EQ(control::ReplyLine(control::Ok({{"n", 1}})), "{\"n\":1,\"ok\":true}\n");
  EXPECT_EQ(control::ReplyLine(control::Refused("no\xff")), "{\"error\":\"no\xEF\xBF\xBD\",\"ok\":false}\n");
  EXPECT_EQ(control::ReplyLine(control::Refused("late", {{"answered", 3}})),
            "{\"answered\":3,\"error\":\"late\",\"ok\":false}\n");
}

}  // namespace
