// The result events that the loading window and the main window take besides the catalogue's
// and the server's: each window takes an event only when it is of the class of its id, and then
// ends its delivery; an event of another class under the same id goes on to the event maps after
// it, untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CMainDlg.h"
#include "CTransitions.h"
#include "EventGameAppUpdatelFinish.h"
#include "EventGameConnectFinish.h"
#include "EventGameWxLogoFinish.h"
#include "EventlOlineAccFinish.h"
#include "EventlTrafficFinish.h"
#include "dialog_test_support.h"
#include "result_event_delivery.h"
#include "test_support.h"

namespace {

using uitest::Deliver;
using uitest::Impostor;
using uitest::LaterWindow;
using uitest::MakeResult;

// A failed update check is told and closes the loading window.
TEST(ResultEventClasses, TheLoadingWindowTakesOnlyTheUpdateEventOfItsClass) {
  uitest::DialogFixture dialogs;
  uitest::BoxRecorder boxes;
  SOUI::SetPopupPresenter(&boxes);
  RegisterResultEvent<EventGameAppUpdatelFinish>();
  {
    CTransitions window;
    ASSERT_NE(window.Create(nullptr), nullptr);
    LaterWindow later;
    EXPECT_TRUE(Deliver(MakeResult<Impostor<EventGameAppUpdatelFinish::EventID>>(-1, "检查更新失败"), later));
    EXPECT_TRUE(window.IsWindow());
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_FALSE(Deliver(MakeResult<EventGameAppUpdatelFinish>(-1, "检查更新失败"), later));
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{u"检查更新失败"});
    EXPECT_FALSE(window.IsWindow());
  }
  SOUI::SetPopupPresenter(nullptr);
}

// Without a session each of these changes nothing but the failed session's notice; the main
// window ends the companions by name when it goes.
TEST(ResultEventClasses, TheMainWindowTakesOnlyTheEventsOfTheirClasses) {
  RUN_IN_OWN_NAMESPACES();
  uitest::DialogFixture dialogs;
  uitest::BoxRecorder boxes;
  SOUI::SetPopupPresenter(&boxes);
  RegisterResultEvent<EventGameWxLogoFinish>();
  RegisterResultEvent<EventlTrafficFinish>();
  RegisterResultEvent<AccWs::EventlOlineAccFinish>();
  RegisterResultEvent<EventGameConnectFinish>();
  auto* remoteStop = new AccWs::EventlOlineAccFinish;
  remoteStop->code = AccWs::kSocketRemoteStop;
  struct Case {
    const char* what;
    SOUI::EventArgs* impostor;
    SOUI::EventArgs* event;
    std::vector<std::u16string> told;
  } cases[] = {
      {"avatar", MakeResult<Impostor<EventGameWxLogoFinish::EventID>>(0), new EventGameWxLogoFinish, {}},
      {"traffic", MakeResult<Impostor<EventlTrafficFinish::EventID>>(0), new EventlTrafficFinish, {}},
      {"session socket", MakeResult<Impostor<AccWs::EventlOlineAccFinish::EventID>>(AccWs::kSocketRemoteStop),
       remoteStop, {}},
      {"session", MakeResult<Impostor<EventGameConnectFinish::EventID>>(kSessionFailed, "加速失败"),
       MakeResult<EventGameConnectFinish>(kSessionFailed, "加速失败"), {u"加速失败"}},
  };
  {
    CMainDlg window;
    LaterWindow later;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      boxes.texts.clear();
      EXPECT_TRUE(Deliver(c.impostor, later));
      EXPECT_TRUE(boxes.texts.empty());
      EXPECT_FALSE(Deliver(c.event, later));
      EXPECT_EQ(boxes.texts, c.told);
    }
  }
  SOUI::SetPopupPresenter(nullptr);
}

}  // namespace
