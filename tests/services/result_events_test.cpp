/*
 * Checks the result event classes that the service code fires towards the windows: each class's
 * numeric id, name text and class matching, its default fields, and delivery from a worker thread
 * to the thread running the message loop. Expected<T> holds the id and name that each class must
 * report, and the typed suite runs one check over every class. An event reaches a handler only
 * when its class was registered with RegisterResultEvent and an SNotifyCenter is alive.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "EventDownloadicoFinish.h"
#include "EventGameAppUpdatelFinish.h"
#include "EventGameConnectFinish.h"
#include "EventGameGetCatesFinish.h"
#include "EventGameLoginFinish.h"
#include "EventGameServerlFinish.h"
#include "EventGameWeburlFinish.h"
#include "EventGameWxLogoFinish.h"
#include "EventGamelistFinish.h"
#include "EventlOlineAccFinish.h"
#include "EventlTrafficFinish.h"
#include "soui/SMessageLoop.h"

namespace {

using SOUI::EventArgs;

// Left undefined, so a type added to AllEvents without an EXPECTED entry fails to compile.
template <class Event>
struct Expected;
// Each specialisation pins an id and the exact UTF-16 name text, including the L prefix and the
// inner quotes.
#define EXPECTED(cls, id, text)                                  \
  template <>                                                    \
  struct Expected<cls> {                                         \
    static constexpr int kId = id;                               \
    static constexpr const char16_t* kName = text;               \
  };
// Written out in full, so a fault in how the name texts are formed shows here.
EXPECTED(EventGameConnectFinish, 10100009, u"L\"on_\"\"EventGameConnectFinish\"")
EXPECTED(EventGamelistFinish, 10010002, u"L\"on_\"\"EventGamelistFinish\"")
EXPECTED(EventGameLoginFinish, 10010003, u"L\"on_\"\"EventGameLoginFinish\"")
EXPECTED(EventGameWeburlFinish, 10010004, u"L\"on_\"\"EventGameWeburlFinish\"")
EXPECTED(EventGameServerlFinish, 10010006, u"L\"on_\"\"EventGameServerlFinish\"")
EXPECTED(EventGameAppUpdatelFinish, 10010007, u"L\"on_\"\"EventGameAppUpdatelFinish\"")
EXPECTED(EventGameGetCatesFinish, 10010008, u"L\"on_\"\"EventGameGetCatesFinish\"")
EXPECTED(EventGameWxLogoFinish, 10010009, u"L\"on_\"\"EventGameWxLogoFinish\"")
EXPECTED(EventlTrafficFinish, 10021000, u"L\"on_\"\"EventlTrafficFinish\"")
EXPECTED(AccWs::EventlOlineAccFinish, 10021001, u"L\"on_\"\"EventlOlineAccFinish\"")
#undef EXPECTED

template <class Event>
class ResultEventClass : public ::testing::Test {};
using AllEvents = ::testing::Types<EventGameConnectFinish, EventGamelistFinish, EventGameLoginFinish,
                                   EventGameWeburlFinish, EventGameServerlFinish, EventGameAppUpdatelFinish,
                                   EventGameGetCatesFinish, EventGameWxLogoFinish, EventlTrafficFinish,
                                   AccWs::EventlOlineAccFinish>;
TYPED_TEST_SUITE(ResultEventClass, AllEvents);

TYPED_TEST(ResultEventClass, IdNameAndClassTest) {
  const std::u16string name = Expected<TypeParam>::kName;
  EventArgs* event = new TypeParam;
  EXPECT_EQ(event->GetID(), Expected<TypeParam>::kId);
  EXPECT_EQ(std::u16string(event->GetName()), name);
  EXPECT_EQ(std::u16string(event->GetObjectClass()), name);
  EXPECT_EQ(event->GetObjectType(), -1);
  EXPECT_TRUE(event->IsClass(name.c_str()));
  EXPECT_TRUE(event->IsClass(u"eventargs"));
  // Not the bare form, not another case, not a neighbour's name.
  EXPECT_FALSE(event->IsClass(name.substr(6, name.size() - 7).c_str()));
  // The lower-case eventargs matches and EventArgs does not, so class matching is case-sensitive.
  EXPECT_FALSE(event->IsClass(u"EventArgs"));
  // Picks a name that is not this class's: the connect name for the login event, the login name
  // for every other class.
  const char16_t* other = event->GetID() == 10010003 ? Expected<EventGameConnectFinish>::kName
                                                     : Expected<EventGameLoginFinish>::kName;
  EXPECT_FALSE(event->IsClass(other));
  // A fresh event bubbles up, has no sender, an idFrom of 0 and an empty nameFrom.
  EXPECT_TRUE(event->bubbleUp);
  EXPECT_EQ(event->sender, nullptr);
  EXPECT_EQ(event->idFrom, 0);
  EXPECT_TRUE(event->nameFrom.empty());
  event->Release();
}

TEST(ResultEvents, TheIconIdHasANameTextButNoClass) {
  // The icon event has an id and a name constant but no class. Its name is 30 characters against
  // 28 for the login name, matching the two extra letters of Downloadico over GameLogin.
  EXPECT_EQ(kEventDownloadicoFinishId, 10010005);
  EXPECT_EQ(std::u16string(kEventDownloadicoFinishName), u"L\"on_\"\"EventDownloadicoFinish\"");
  EXPECT_EQ(std::u16string(kEventDownloadicoFinishName).size(), 30u);
  EXPECT_EQ(std::u16string(Expected<EventGameLoginFinish>::kName).size(), 28u);
}

// An event map as the windows have: it records what arrives, on which thread.
class Recorder : public SOUI::TAutoEventMapReg<Recorder> {
 public:
  // Each event handled here records the calling thread, stops bubbling and is reported as handled.
  // For the connect event the id is checked as well as the class.
  BOOL HandleEvent(EventArgs* args) {
    seenOn.push_back(std::this_thread::get_id());
    if (args->GetID() == EventGameConnectFinish::EventID && args->IsClass(EventGameConnectFinish::GetClassName())) {
      auto* event = static_cast<EventGameConnectFinish*>(args);
      connects.emplace_back(event->code, event->message);
    } else if (args->IsClass(EventGameAppUpdatelFinish::GetClassName())) {
      auto* event = static_cast<EventGameAppUpdatelFinish*>(args);
      updates.push_back(event->url + "/" + std::to_string(event->force) + "/" + event->message);
    } else if (args->IsClass(EventlTrafficFinish::GetClassName())) {
      auto* event = static_cast<EventlTrafficFinish*>(args);
      traffic.push_back(event->up + "|" + event->down + "|" + event->ms);
    } else if (args->IsClass(AccWs::EventlOlineAccFinish::GetClassName())) {
      online.push_back(static_cast<AccWs::EventlOlineAccFinish*>(args)->code);
    } else {
      others.push_back(args->GetID());
    }
    args->bubbleUp = FALSE;
    return TRUE;
  }
  std::vector<std::thread::id> seenOn;
  std::vector<std::pair<int, std::string>> connects;
  std::vector<std::string> updates, traffic;
  std::vector<int> online, others;
};

TEST(ResultEvents, FiredOnAWorkerTheyArriveOnTheUiThreadWithTheirFieldsInOrder) {
  SOUI::SNotifyCenter center;
  EXPECT_TRUE(RegisterResultEvent<EventGameConnectFinish>());
  // The first registration for an id stands, and a second name for the connect id is refused.
  EXPECT_FALSE(RegisterResultEvent(EventGameConnectFinish::EventID, u"another"));  // the first stands
  EXPECT_TRUE(RegisterResultEvent<EventGameAppUpdatelFinish>());
  EXPECT_TRUE(RegisterResultEvent<EventlTrafficFinish>());
  EXPECT_TRUE(RegisterResultEvent<AccWs::EventlOlineAccFinish>());
  Recorder recorder;

  std::thread worker([] {
    FireEventGameConnectFinish(0, "链接完成");
    // The login event was never registered, so it reaches no handler, and others stays empty.
    FireEventGameLoginFinish(200, "");  // never registered: dropped unseen
    FireEventGameAppUpdatelFinish(1, "new", "http://x/y.exe", 1);
    FireEventlTrafficFinish("12.3KB/s", "1.0MB/s", "42");
    AccWs::FireEventlOlineAccFinish(5);
    FireEventGameConnectFinish(3, "断开完成");
  });
  worker.join();
  // The worker has finished firing, yet nothing has arrived, because delivery waits for this
  // thread's message loop.
  EXPECT_TRUE(recorder.seenOn.empty());  // nothing is delivered on the firing thread

  // The loop runs until both connect events have come in. The later checks rely on in-order
  // delivery, since the other events were fired before the second connect.
  SOUI::SMessageLoop::ForCurrentThread().RunUntil([&] { return recorder.connects.size() == 2; });
  EXPECT_EQ(recorder.connects, (std::vector<std::pair<int, std::string>>{{0, "链接完成"}, {3, "断开完成"}}));
  EXPECT_EQ(recorder.updates, std::vector<std::string>{"http://x/y.exe/1/new"});
  EXPECT_EQ(recorder.traffic, std::vector<std::string>{"12.3KB/s|1.0MB/s|42"});
  EXPECT_EQ(recorder.online, std::vector<int>{5});
  EXPECT_TRUE(recorder.others.empty());
  // Every delivery happens on the thread that runs the message loop.
  for (auto id : recorder.seenOn) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(ResultEvents, FiringWithoutANotifyCentreOnlyDestroysTheEvent) {
  // No SNotifyCenter is alive in this test, so firing delivers nothing, and registration reports
  // false.
  FireEventGameConnectFinish(1, "拷贝失败");
  EXPECT_FALSE(RegisterResultEvent<EventGameConnectFinish>());
}

}  // namespace
