/*
 * Checks which icon images BSMessageBox shows for each MB_ICON style on a given message-box
 * template. The Inspector is installed as the popup presenter, so each box reaches it just before
 * display. It records the visibility of whichever of the four icon controls the template has, plus
 * the message text, and declines to present the box. Show loads a layout, makes it the template
 * and shows one box, so cases can swap templates freely.
 */
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "BSMessageBox.h"
#include "soui/IPopupPresenter.h"
#include "ui_test_support.h"

namespace {

// Reads the box as it is about to be shown, then lets its default button answer it.
class Inspector : public SOUI::IPopupPresenter {
 public:
  bool PresentMessageBox(SOUI::SMessageBoxImpl& box) override {
    // The map is cleared for each box, so controls from a previous template don't linger. A
    // control the template lacks is left out of the map rather than stored as false, and the BOOL
    // from IsVisible is compared with FALSE to get a bool.
    shown.clear();
    for (const char16_t* name :
         {u"msgicon", u"img_icon_information", u"img_icon_question", u"img_icon_exclamation"})
      if (SOUI::SWindow* control = box.FindChildByName(name)) shown[name] = control->IsVisible() != FALSE;
    text = box.FindChildByName(u"msgtext") ? box.FindChildByName(u"msgtext")->GetWindowText() : u"";
    return false;
  }
  void OnMessageBoxClosed(SOUI::SMessageBoxImpl&, int) override {}
  bool PresentMenu(SOUI::SMenu&) override { return false; }
  void OnMenuClosed(SOUI::SMenu&, UINT) override {}

  std::map<std::u16string, bool> shown;  // the controls the template has
  std::u16string text;
};

const char kFullTemplate[] = R"(<SOUI minSize="300,150"><root layout="vbox">
  <text name="msgtitle"/><img name="msgicon"/>
  <img name="img_icon_information"/><img name="img_icon_question" show="0"/><img name="img_icon_exclamation"/>
  <text name="msgtext"/>
  <window name="btnSwitch"><button name="button1st"/><button name="button2nd"/><button name="button3rd"/></window>
</root></SOUI>)";
// No "msgicon": the images stay as the template has them.
const char kWithoutIcon[] = R"(<SOUI minSize="300,150"><root>
  <img name="img_icon_information"/><img name="img_icon_question" show="0"/><text name="msgtext"/>
  <window name="btnSwitch"><button name="button1st"/></window>
</root></SOUI>)";
// No question image: the other two still follow the style.
const char kWithoutQuestion[] = R"(<SOUI minSize="300,150"><root>
  <img name="msgicon"/><img name="img_icon_information" show="0"/><img name="img_icon_exclamation"/>
  <text name="msgtext"/><window name="btnSwitch"><button name="button1st"/></window>
</root></SOUI>)";

class MessageBoxStyles : public ::testing::Test {
 protected:
  void SetUp() override { SOUI::SetPopupPresenter(&inspector); }
  void TearDown() override { SOUI::SetPopupPresenter(nullptr); }
  // Shows a box of the style on the template; the visibility of its icon controls.
  std::map<std::u16string, bool> Show(const char* layout, UINT style) {
    pugi::xml_document doc;
    doc.load_string(layout);
    // The template is set through a static function before every box, so each case sees only its
    // own layout.
    EXPECT_TRUE(SOUI::SMessageBoxImpl::SetMsgTemplate(doc.child("SOUI")));
    BSMessageBox box;
    box.MessageBox(nullptr, u"正文", u"提示", style);
    return inspector.shown;
  }

  uitest::KitFixture kit;
  Inspector inspector;
};

TEST_F(MessageBoxStyles, TheStylesIconBitsShowOneImageAndHideTheRest) {
  struct Case {
    const char* what;
    const char* layout;
    UINT style;
    std::map<std::u16string, bool> shown;
  };
  // Only the information, question and exclamation bits pick an image; MB_OK, MB_OKCANCEL and
  // MB_ICONHAND show none, and msgicon is hidden whenever it is present. Without msgicon, the
  // images keep the template's show attributes whatever the style. Without a question image, a
  // question style shows nothing.
  const Case cases[] = {
      {"OK: no icon", kFullTemplate, MB_OK,
       {{u"msgicon", false}, {u"img_icon_information", false}, {u"img_icon_question", false}, {u"img_icon_exclamation", false}}},
      {"OK/Cancel has no icon bits", kFullTemplate, MB_OKCANCEL,
       {{u"msgicon", false}, {u"img_icon_information", false}, {u"img_icon_question", false}, {u"img_icon_exclamation", false}}},
      {"question", kFullTemplate, MB_OKCANCEL | MB_ICONQUESTION,
       {{u"msgicon", false}, {u"img_icon_information", false}, {u"img_icon_question", true}, {u"img_icon_exclamation", false}}},
      {"exclamation", kFullTemplate, MB_ICONEXCLAMATION,
       {{u"msgicon", false}, {u"img_icon_information", false}, {u"img_icon_question", false}, {u"img_icon_exclamation", true}}},
      {"information", kFullTemplate, MB_ICONINFORMATION,
       {{u"msgicon", false}, {u"img_icon_information", true}, {u"img_icon_question", false}, {u"img_icon_exclamation", false}}},
      {"hand shows none", kFullTemplate, MB_ICONHAND,
       {{u"msgicon", false}, {u"img_icon_information", false}, {u"img_icon_question", false}, {u"img_icon_exclamation", false}}},
      {"no msgicon leaves the template's look", kWithoutIcon, MB_ICONQUESTION,
       {{u"img_icon_information", true}, {u"img_icon_question", false}}},
      {"no question image: information still shown", kWithoutQuestion, MB_ICONINFORMATION,
       {{u"msgicon", false}, {u"img_icon_information", true}, {u"img_icon_exclamation", false}}},
      {"no question image: exclamation still shown", kWithoutQuestion, MB_ICONEXCLAMATION,
       {{u"msgicon", false}, {u"img_icon_information", false}, {u"img_icon_exclamation", true}}},
      {"no question image: question shows none", kWithoutQuestion, MB_ICONQUESTION,
       {{u"msgicon", false}, {u"img_icon_information", false}, {u"img_icon_exclamation", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Show(c.layout, c.style), c.shown);
    EXPECT_EQ(inspector.text, u"正文");
  }
}

TEST_F(MessageBoxStyles, TheSkinsTemplateIsAcceptedAndShowsNoIconForTheProgramsPrompts) {
  pugi::xml_document layout;
  // The skin's own xml_messagebox layout must load and be accepted as the template.
  ASSERT_TRUE(kit.App().LoadXmlDocument(layout, u"xml_messagebox", u"LAYOUT"));
  ASSERT_TRUE(SOUI::SMessageBoxImpl::SetMsgTemplate(layout.child("SOUI")));
  for (UINT style : {MB_OK, MB_OKCANCEL}) {
    BSMessageBox box;
    // The Inspector declines to present the box, so MessageBox returns IDOK, its default answer,
    // for both styles.
    EXPECT_EQ(box.MessageBox(nullptr, u"正在加速器...", u"提示", style, 100), IDOK);
    EXPECT_EQ(inspector.shown, (std::map<std::u16string, bool>{{u"msgicon", false},
                                                               {u"img_icon_information", false},
                                                               {u"img_icon_question", false},
                                                               {u"img_icon_exclamation", false}}));
  }
}

}  // namespace
