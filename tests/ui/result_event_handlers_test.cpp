// The windows' handlers of result events, in-process: each takes an event only when its class
// test says it is the class of its id, and ends the delivery of an event it took, so the event
// maps after it never see that event; an event of another class under the same id is left to
// them untouched.
#include <gtest/gtest.h>

#include <vector>

#include "CLogin.h"
#include "CMainDlg.h"
#include "CTransitions.h"
#include "EventGameGetCatesFinish.h"
#include "EventGameLoginFinish.h"
#include "EventGameServerlFinish.h"
#include "dialog_test_support.h"
#include "result_event_delivery.h"

namespace {

using uitest::Deliver;
using uitest::Impostor;
using uitest::LaterWindow;
using uitest::MakeResult;

TEST(ResultEventHandlers, TheLoadingWindowTakesOnlyTheCatalogueEventOfItsClass) {
  uitest::DialogFixture dialogs;
  RegisterResultEvent<EventGameGetCatesFinish>();
  CTransitions window;
  ASSERT_NE(window.Create(nullptr), nullptr);
  LaterWindow later;
  EXPECT_TRUE(Deliver(MakeResult<Impostor<EventGameGetCatesFinish::EventID>>(200), later));
  EXPECT_TRUE(window.IsWindow());
  EXPECT_EQ(window.GetResult(), -1);
  EXPECT_FALSE(Deliver(MakeResult<EventGameGetCatesFinish>(200), later));
  EXPECT_FALSE(window.IsWindow());
  EXPECT_EQ(window.GetResult(), 0);
}

TEST(ResultEventHandlers, TheLoginDialogTakesOnlyTheLoginEventOfItsClass) {
  uitest::DialogFixture dialogs;
  struct Case {
    const char* what;
    SOUI::EventArgs* event;
    INT_PTR result;
    bool passedOn;
  } cases[] = {{"another class", MakeResult<Impostor<EventGameLoginFinish::EventID>>(200), IDCANCEL, true},
               {"the login event", MakeResult<EventGameLoginFinish>(200), IDOK, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CLogin login;
    LaterWindow later;
    bool passedOn = false;
    EXPECT_EQ(dialogs.RunModal(login, {[&] { passedOn = Deliver(c.event, later); }}), c.result);
    EXPECT_EQ(passedOn, c.passedOn);
  }
}

// The main window ends the companions by name when it goes.
TEST(ResultEventHandlers, TheMainWindowTakesOnlyTheServerEventOfItsClass) {
  RUN_IN_OWN_NAMESPACES();
  uitest::DialogFixture dialogs;
  uitest::BoxRecorder boxes;
  SOUI::SetPopupPresenter(&boxes);
  RegisterResultEvent<EventGameServerlFinish>();
  {
    CMainDlg window;
    LaterWindow later;
    EXPECT_TRUE(Deliver(MakeResult<Impostor<EventGameServerlFinish::EventID>>(-1, "线路维护中"), later));
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_FALSE(Deliver(MakeResult<EventGameServerlFinish>(-1, "线路维护中"), later));
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{u"线路维护中"});
  }
  SOUI::SetPopupPresenter(nullptr);
}

}  // namespace
