#include <atomic>
#include <mutex>
#include <thread>

#include "kit_fixture.h"
#include "soui/IPopupPresenter.h"
#include "soui/SHostDialog.h"
#include "soui/SMessageBoxImpl.h"
#include "soui/SMessageLoop.h"
#include "soui/SNotifyCenter.h"

namespace {

using namespace SOUI;
using kittest::KitApp;
using testsupport::TempFolder;

std::atomic<int> g_destroyed{0};

// The shape of the program's result events: id, a quoted name text, and its own fields.
class EventGameLoginFinish : public EventArgs {
 public:
  static constexpr int kId = 10010003;
  static constexpr const char16_t* kName = u"L\"on_\"\"EventGameLoginFinish\"";
  EventGameLoginFinish(int code, int ticket) : code(code), ticket(ticket) {}
  ~EventGameLoginFinish() override { ++g_destroyed; }
  BOOL IsClass(LPCWSTR name) const override {
    return StrCompare(name, kName) == 0 || StrCompare(name, u"eventargs") == 0;
  }
  LPCWSTR GetObjectClass() const override { return kName; }
  int GetID() const override { return kId; }
  LPCWSTR GetName() const override { return kName; }
  int code;
  int ticket;
};

// An event of an id that nobody registered.
class EventNeverRegistered : public EventGameLoginFinish {
 public:
  using EventGameLoginFinish::EventGameLoginFinish;
  int GetID() const override { return 424242; }
};

// As the program's fire operations do: create, hand to the notify centre, drop its own reference.
void Fire(EventArgs* event) {
  SNotifyCenter::getSingleton().FireEventAsync(event);
  event->Release();
}

// A window-like object whose event map is subscribed for its life.
class Receiver : public TAutoEventMapReg<Receiver> {
 public:
  BOOL HandleEvent(EventArgs* args) {
    if (args->GetID() != EventGameLoginFinish::kId || !args->IsClass(EventGameLoginFinish::kName)) return FALSE;
    tickets.push_back(static_cast<EventGameLoginFinish*>(args)->ticket);
    if (consume) args->bubbleUp = FALSE;
    return TRUE;
  }
  std::vector<int> tickets;
  bool consume = false;
};

TEST(NotifyCenter, EventsFromManyThreadsArriveOnTheUiThreadInFiringOrder) {
  g_destroyed = 0;
  SNotifyCenter center;
  EXPECT_TRUE(center.addEvent(EventGameLoginFinish::kId, EventGameLoginFinish::kName));
  EXPECT_FALSE(center.addEvent(EventGameLoginFinish::kId, u"another name"));
  Receiver first, second;
  first.consume = true;

  constexpr int kThreads = 4, kEach = 250;
  std::mutex order;
  int next = 0;
  std::vector<std::thread> firers;
  for (int t = 0; t < kThreads; ++t)
    firers.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        // The ticket is taken with the queue entry, so ticket order is the order of entry.
        std::lock_guard lock(order);
        Fire(new EventGameLoginFinish(200, next++));
        Fire(new EventNeverRegistered(0, -1));  // dropped unseen
      }
    });
  for (auto& thread : firers) thread.join();

  EXPECT_TRUE(first.tickets.empty());  // nothing is delivered on the firing threads
  SMessageLoop::ForCurrentThread().RunUntil([&] { return first.tickets.size() == kThreads * kEach; });
  std::vector<int> expected(kThreads * kEach);
  for (int i = 0; i < kThreads * kEach; ++i) expected[static_cast<size_t>(i)] = i;
  EXPECT_EQ(first.tickets, expected);
  EXPECT_TRUE(second.tickets.empty());  // the first map cleared the bubble-up flag
  EXPECT_EQ(g_destroyed.load(), 2 * kThreads * kEach);
}

TEST(NotifyCenter, TheClassTestAnswersForItsOwnNameAndTheBaseOnly) {
  EventArgs* event = new EventGameLoginFinish(-1, 0);
  EXPECT_TRUE(event->IsClass(u"eventargs"));
  EXPECT_TRUE(event->IsClass(EventGameLoginFinish::kName));
  EXPECT_FALSE(event->IsClass(u"on_EventGameLoginFinish"));
  EXPECT_FALSE(event->IsClass(u"L\"on_\"\"EventGameServerlFinish\""));
  EXPECT_TRUE(event->bubbleUp);
  EXPECT_EQ(event->sender, nullptr);
  EXPECT_EQ(event->GetObjectType(), -1);
  event->Release();
}

class WaitingDialog : public SHostDialog, public TAutoEventMapReg<WaitingDialog> {
 public:
  WaitingDialog() : SHostDialog(u"LAYOUT:test") {}
  ~WaitingDialog() override {
    if (firer.joinable()) firer.join();
  }
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (message == WM_INITDIALOG) firer = std::thread([] { Fire(new EventGameLoginFinish(200, 1)); });
    return SHostDialog::ProcessWindowMessage(window, message, wParam, lParam, result);
  }
  BOOL HandleEvent(EventArgs* args) override {
    if (args->GetID() != EventGameLoginFinish::kId) return SHostDialog::HandleEvent(args);
    if (SMessageBoxImpl* box = openBox) {
      box->Answer(IDOK);  // the box opened on the first event; the second finds it open
    } else {
      EndDialog(static_cast<EventGameLoginFinish*>(args)->code);
    }
    args->bubbleUp = FALSE;
    return TRUE;
  }
  SMessageBoxImpl* openBox = nullptr;
  std::thread firer;
};

TEST(NotifyCenter, EventsAreDeliveredInsideModalLoops) {
  KitApp app;
  TempFolder folder;
  kittest::WriteLayoutSkin(folder, "");
  app.UseFolder(folder.Path());
  SNotifyCenter center;
  center.addEvent(EventGameLoginFinish::kId, EventGameLoginFinish::kName);

  WaitingDialog dialog;
  EXPECT_EQ(dialog.DoModal(), 200);

  // A box that nobody answers keeps its loop running; the event arriving there answers it.
  class Keeper : public IPopupPresenter {
   public:
    explicit Keeper(WaitingDialog& d) : dialog(d) { SetPopupPresenter(this); }
    ~Keeper() { SetPopupPresenter(nullptr); }
    bool PresentMessageBox(SMessageBoxImpl& box) override {
      dialog.openBox = &box;
      firer = std::thread([] { Fire(new EventGameLoginFinish(200, 2)); });
      return true;
    }
    void OnMessageBoxClosed(SMessageBoxImpl&, int) override { dialog.openBox = nullptr; }
    bool PresentMenu(SMenu&) override { return false; }
    void OnMenuClosed(SMenu&, UINT) override {}
    WaitingDialog& dialog;
    std::thread firer;
  } keeper(dialog);
  pugi::xml_document layout;
  layout.load_string(R"(<SOUI minSize="10,10"><root><button name="button1st"/></root></SOUI>)");
  ASSERT_TRUE(SMessageBoxImpl::SetMsgTemplate(layout.document_element()));
  SMessageBoxImpl box;
  EXPECT_EQ(box.MessageBox(nullptr, u"登录失败", u"提示", MB_OK), IDOK);
  keeper.firer.join();
}

}  // namespace
