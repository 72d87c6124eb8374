// The search box's notification: typing into an edit (as the automation's "type" does) sends
// the host the rich-edit notification 16000 with EN_CHANGE (768) once per change, from the edit.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "automation/Typing.h"
#include "soui/SHostWnd.h"
#include "ui_test_support.h"

namespace {

const char kPage[] = R"(<SOUI size="300,80"><root layout="vbox">
  <edit name="all_edit" size="-2,30"/>
</root></SOUI>)";

class Host : public SOUI::SHostWnd {
 public:
  Host() : SHostWnd(u"LAYOUT:test_search") {}
  BOOL HandleEvent(SOUI::EventArgs* args) override {
    if (args->GetID() == 16000 && args->IsClass(u"on_richedit_notify"))
      seen.emplace_back(args->nameFrom, static_cast<SOUI::EventRENotify*>(args)->iNotify);
    return FALSE;
  }
  std::vector<std::pair<std::u16string, int>> seen;
};

TEST(SearchEdit, TypingSendsOneChangeNotificationPerCharacter) {
  uitest::KitFixture kit;
  kit.Add("LAYOUT", "test_search", kPage);
  kit.Publish();
  Host host;
  ASSERT_NE(host.Create(), nullptr);
  SOUI::SWindow* edit = host.FindChildByName(u"all_edit");
  ASSERT_NE(edit, nullptr);

  ASSERT_TRUE(automation::TypeText(host, edit, u"ab\b"));
  EXPECT_EQ(edit->GetWindowText(), u"a");
  using Seen = std::vector<std::pair<std::u16string, int>>;
  EXPECT_EQ(host.seen, (Seen{{u"all_edit", 768}, {u"all_edit", 768}, {u"all_edit", 768}}));
  host.DestroyWindow();
}

}  // namespace
