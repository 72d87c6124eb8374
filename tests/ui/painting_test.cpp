// The skin's windows painted through the cairo painter into PNG files, checked by what a person
// must see: the size the layout gives, the label texts as pixels of their colour inside their
// rectangles, the skin images at their places and in the state of the mouse, and Chinese text
// with real glyphs.

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <pugixml.hpp>

#include "BSMessageBox.h"
#include "CApp.h"
#include "Care.h"
#include "soui/IPopupPresenter.h"
#include "soui/SHostWnd.h"
#include "soui/SMessageBoxImpl.h"
#include "soui/SRenderFactory_Cairo.h"
#include "soui/STileView.h"
#include "test_support.h"
#include "ui_test_support.h"

namespace {

using uitest::Image;
using uitest::ReadPng;
using uitest::SameColor;

// The colour of the image's pixel, as the skin file has it.
Image SkinImage(const std::string& name) { return ReadPng(PARVO_SOURCE_DIR "/skin/image/" + name + ".png"); }

// Pixels inside the rectangle within a few levels of the colour.
int CountColor(const Image& image, const RECT& rect, const unsigned char* color, int tolerance) {
  int count = 0;
  for (int y = std::max<LONG>(rect.top, 0); y < std::min<LONG>(rect.bottom, image.height); ++y)
    for (int x = std::max<LONG>(rect.left, 0); x < std::min<LONG>(rect.right, image.width); ++x)
      if (SameColor(image.At(x, y), color, tolerance)) ++count;
  return count;
}

class Painting : public ::testing::Test {
 protected:
  Image Shot(SOUI::SHostWnd& host) {
    std::string path = folder.Path() + "/shot.png", error;
    EXPECT_TRUE(SOUI::PaintWindowToPng(host, path, error)) << error;
    return ReadPng(path);
  }
  RECT RectOf(SOUI::SHostWnd& host, const char16_t* name) {
    SOUI::SWindow* control = host.FindChildByName(name);
    EXPECT_NE(control, nullptr);
    return control ? control->GetWindowRect() : RECT{};
  }

  uitest::KitFixture kit{true, true};
  testsupport::TempFolder folder;
};

TEST_F(Painting, LoadingWindowShowsItsSizeTextsAndCloseButton) {
  SOUI::SHostWnd loading(u"LAYOUT:XML_Loading");
  ASSERT_TRUE(loading.Create());
  Image shot = Shot(loading);
  EXPECT_EQ(shot.width, 420);
  EXPECT_EQ(shot.height, 260);

  // White text: glyph strokes reach the full colour inside the labels and nowhere beside them.
  const unsigned char white[] = {255, 255, 255};
  RECT title = RectOf(loading, u"title");
  EXPECT_GT(CountColor(shot, title, white, 40), 10);
  RECT belowTitle{0, title.bottom + 1, 420, RectOf(loading, u"loading_image").top};
  EXPECT_EQ(CountColor(shot, belowTitle, white, 8), 0);
  // "#ffffff88": half-transparent white over the background, so lighter than the background.
  RECT text = RectOf(loading, u"loading_text");
  Image skin = SkinImage("bg_background");
  const unsigned char* background = skin.At(0, 0);
  int lighter = 0;
  for (int y = text.top; y < text.bottom; ++y)
    for (int x = text.left; x < text.right; ++x)
      if (shot.At(x, y)[0] > background[0] + 40 && shot.At(x, y)[1] > background[1] + 40) ++lighter;
  EXPECT_GT(lighter, 10);

  // The close button shows the cross of its three-state strip over the window's background,
  // then the hover picture, which fills the button.
  Image strip = SkinImage("image_close_png");
  RECT close = RectOf(loading, u"btn_close");
  POINT centre{(close.left + close.right) / 2, (close.top + close.bottom) / 2}, corner{close.left + 3, close.top + 3};
  EXPECT_TRUE(SameColor(shot.At(centre.x, centre.y), white, 40));
  EXPECT_TRUE(SameColor(shot.At(corner.x, corner.y), background));
  loading.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(centre.x, centre.y));
  Image hovered = Shot(loading);
  EXPECT_TRUE(SameColor(hovered.At(corner.x, corner.y), uitest::StripPixel(strip, 3, 1, close, corner)));
  EXPECT_TRUE(SameColor(hovered.At(centre.x, centre.y), white, 40));
}

// Shoots every box as it is about to be shown, then lets its default button answer.
class BoxCamera : public SOUI::IPopupPresenter {
 public:
  explicit BoxCamera(std::string path) : path_(std::move(path)) {}
  bool PresentMessageBox(SOUI::SMessageBoxImpl& box) override {
    std::string error;
    shot = SOUI::PaintWindowToPng(box, path_, error) ? ReadPng(path_) : Image{};
    for (const char16_t* name : {u"msgtext", u"img_icon_information", u"img_icon_question", u"img_icon_exclamation",
                                 u"button1st"})
      if (SOUI::SWindow* control = box.FindChildByName(name))
        rects[name] = control->IsVisible(TRUE) ? control->GetWindowRect() : RECT{};
    return false;
  }
  void OnMessageBoxClosed(SOUI::SMessageBoxImpl&, int) override {}
  bool PresentMenu(SOUI::SMenu&) override { return false; }
  void OnMenuClosed(SOUI::SMenu&, UINT) override {}

  Image shot;
  std::map<std::u16string, RECT> rects;

 private:
  std::string path_;
};

TEST_F(Painting, MessageBoxShowsTheIconOfItsStyleAndItsText) {
  struct Case {
    UINT style;
    const char16_t* icon;  // null: a box without one
    const char* image;
  };
  pugi::xml_document layout;
  ASSERT_TRUE(layout.load_file(PARVO_SOURCE_DIR "/skin/layout/messagebox.xml"));
  ASSERT_TRUE(SOUI::SMessageBoxImpl::SetMsgTemplate(layout.child("SOUI")));
  const Case cases[] = {{MB_ICONINFORMATION, u"img_icon_information", "img_information"},
                        {MB_ICONQUESTION, u"img_icon_question", "img_question"},
                        {MB_ICONEXCLAMATION, u"img_icon_exclamation", "img_exclamation"},
                        {0, nullptr, nullptr}};
  const unsigned char white[] = {255, 255, 255};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icon ? SOUI::S_CW2A(c.icon, CP_UTF8) : "no icon");
    BoxCamera camera(folder.Path() + "/box.png");
    SOUI::SetPopupPresenter(&camera);
    BSMessageBox box;
    box.MessageBox(nullptr, u"网络连接失败，请检查网络设置后重试。如果问题一直存在，请联系客服。", u"提示", MB_OK | c.style);
    SOUI::SetPopupPresenter(nullptr);
    ASSERT_EQ(camera.shot.width, 360);
    EXPECT_EQ(camera.shot.height, 190);
    // The text starts beside the shown icon, or at the margin: the hidden icons take no room.
    RECT text = camera.rects[u"msgtext"];
    if (c.icon) {
      RECT icon = camera.rects[c.icon];
      ASSERT_GT(icon.right, icon.left);
      EXPECT_EQ(icon.left, 16);
      EXPECT_EQ(text.left, icon.right + 12);
      // The icon's round ground below its white mark, as the picture has it.
      Image picture = SkinImage(c.image);
      POINT ground{(icon.left + icon.right) / 2, icon.top + 3};
      EXPECT_TRUE(SameColor(camera.shot.At(ground.x, ground.y), uitest::StripPixel(picture, 1, 0, icon, ground)));
    } else {
      EXPECT_EQ(text.left, 28);
    }
    // A text longer than a line wraps inside the box onto a second line.
    EXPECT_LE(text.right, 344);
    EXPECT_GT(CountColor(camera.shot, RECT{text.left, text.top, text.right, text.top + 16}, white, 40), 10);
    EXPECT_GT(CountColor(camera.shot, RECT{text.left, text.top + 22, text.right, text.top + 40}, white, 40), 10);
    RECT button = camera.rects[u"button1st"];
    ASSERT_GT(button.right, button.left);
    EXPECT_GT(CountColor(camera.shot, button, white, 40), 5);  // its caption
  }
}

// The system's box shows when the skin cannot be read: it draws in colours of its own.
TEST_F(Painting, TheSystemBoxDrawsItsOwnPanelTextAndButtons) {
  BoxCamera camera(folder.Path() + "/system.png");
  SOUI::SetPopupPresenter(&camera);
  ::MessageBoxW(nullptr, u"【消息框皮肤】读取失败", u"提示", MB_OKCANCEL);
  SOUI::SetPopupPresenter(nullptr);
  ASSERT_EQ(camera.shot.width, 360);
  const unsigned char panel[] = {0xFF, 0xFF, 0xFF, 0xFF}, ink[] = {0x1F, 0x1F, 0x1F}, face[] = {0xE1, 0xE1, 0xE1},
                      edge[] = {0xAD, 0xAD, 0xAD};
  EXPECT_TRUE(SameColor(camera.shot.At(6, 40), panel));
  EXPECT_EQ(camera.shot.At(6, 40)[3], 255) << "the panel is not opaque";
  EXPECT_GT(CountColor(camera.shot, camera.rects[u"msgtext"], ink, 40), 20);
  RECT button = camera.rects[u"button1st"];
  ASSERT_GT(button.right, button.left);
  EXPECT_TRUE(SameColor(camera.shot.At(button.left + 3, button.top + 3), face));
  EXPECT_TRUE(SameColor(camera.shot.At(button.left, (button.top + button.bottom) / 2), edge));
  EXPECT_GT(CountColor(camera.shot, button, ink, 40), 5);  // its caption
}

// Every text of the skin's layouts and strings has a glyph for each character.
TEST(PaintingGlyphs, EverySkinTextHasRealGlyphs) {
  uitest::KitFixture kit{true, true};
  std::vector<std::string> texts;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(PARVO_SOURCE_DIR "/skin")) {
    if (entry.path().extension() != ".xml") continue;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(entry.path().c_str())) << entry.path();
    for (pugi::xpath_node found : doc.select_nodes("//@text | //@title | //@value | //@tip | //text()"))
      if (std::string text = found.attribute() ? found.attribute().value() : found.node().value();
          !text.empty() && text.find_first_not_of(" \n\t") != std::string::npos)
        texts.push_back(text);
  }
  ASSERT_GT(texts.size(), 5u);
  for (const std::string& text : texts)
    EXPECT_EQ(SOUI::CountUnknownGlyphs(SOUI::S_CA2W(text, CP_UTF8), kit.App().GetUiDef().GetDefaultFont()), 0) << text;
}

// Every text beyond ASCII in the program's own code (its messages, box texts and templates)
// has a glyph for each character too.
TEST(PaintingGlyphs, EveryTextOfTheProgramsCodeHasRealGlyphs) {
  uitest::KitFixture kit{true, true};
  std::vector<std::string> texts;
  for (const char* folder : {"/ui", "/app", "/services"})
    for (const auto& entry : std::filesystem::recursive_directory_iterator(PARVO_SOURCE_DIR + std::string(folder))) {
      if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
      std::string code = testsupport::ReadFile(entry.path().string());
      // The quoted runs of each line; comments are in English, so what holds more is a text.
      for (size_t open = code.find('"'); open != std::string::npos; open = code.find('"', open + 1)) {
        size_t close = open + 1;
        while (close < code.size() && code[close] != '"' && code[close] != '\n') close += code[close] == '\\' ? 2 : 1;
        std::string text = code.substr(open + 1, close - open - 1);
        if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
          texts.push_back(text);
        open = close;
      }
    }
  ASSERT_GT(texts.size(), 20u);
  for (const std::string& text : texts)
    EXPECT_EQ(SOUI::CountUnknownGlyphs(SOUI::S_CA2W(text, CP_UTF8), kit.App().GetUiDef().GetDefaultFont()), 0) << text;
}

const char kLabels[] = R"(<SOUI size="600,120">
  <root colorBkgnd="#ffffff">
    <text name="cjk" pos="0,0,@300,@60" text="正在加载" font="face:微软雅黑,size:24" colorText="#000000"/>
    <wkeWebkit name="web_home" pos="0,60,@300,@60" url="https://pay.example/cz?u=7"/>
    <wkeWebkit name="web_cz" pos="300,60,@300,@60" colorBkgnd="#20252f" url="https://pay.example/cz?u=7"/>
  </root>
</SOUI>)";

// The text drawn by pango alone in a face without CJK glyphs and no fallback: boxes.
Image WithoutCjkGlyphs(const std::string& text, const RECT& rect, int size, const std::string& path, int& unknown) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rect.right, rect.bottom);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* face = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(face, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, face);
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_fallback_new(FALSE));
  pango_layout_set_attributes(layout, attributes);
  pango_layout_set_text(layout, text.c_str(), -1);
  unknown = pango_layout_get_unknown_glyphs_count(layout);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, rect.left, rect.top + (rect.bottom - rect.top - height) / 2.0);
  pango_cairo_show_layout(cr, layout);
  cairo_surface_write_to_png(surface, path.c_str());
  pango_attr_list_unref(attributes);
  pango_font_description_free(face);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return ReadPng(path);
}

class PaintingLabels : public Painting {
 protected:
  void SetUp() override {
    kit.Add("LAYOUT", "labels", kLabels);
    kit.Publish();
    ASSERT_TRUE(window.Create());
    shot = Shot(window);
  }
  SOUI::SHostWnd window{u"LAYOUT:labels"};
  Image shot;
};

TEST_F(PaintingLabels, AChineseLabelShowsGlyphsNotTheBoxesOfAFaceWithoutThem) {
  RECT label = RectOf(window, u"cjk");
  int unknown = 0;
  Image boxes = WithoutCjkGlyphs("正在加载", label, 24, folder.Path() + "/boxes.png", unknown);
  ASSERT_EQ(unknown, 4) << "the reference face has CJK glyphs after all";
  const unsigned char black[] = {0, 0, 0};
  int inked = CountColor(shot, label, black, 100), different = 0;
  ASSERT_GT(inked, 50);
  for (int y = label.top; y < label.bottom; ++y)
    for (int x = label.left; x < label.right; ++x)
      if (!SameColor(shot.At(x, y), boxes.At(x, y), 100)) ++different;
  EXPECT_GT(different, inked / 2);
}

TEST_F(PaintingLabels, TheWebViewIsAPanelWithItsPagesAddress) {
  struct Case {
    const char16_t* view;
    unsigned char panel[3], address[3];
  };
  // A light page of its own, or the layout's colour with the address in a light grey over it.
  const Case cases[] = {{u"web_home", {0xF4, 0xF5, 0xF7}, {0x66, 0x66, 0x66}},
                        {u"web_cz", {0x20, 0x25, 0x2F}, {0x7B, 0x7E, 0x84}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(SOUI::S_CW2A(c.view, CP_UTF8));
    RECT view = RectOf(window, c.view);
    EXPECT_TRUE(SameColor(shot.At(view.left + 3, view.top + 3), c.panel));
    EXPECT_GT(CountColor(shot, view, c.address, 30), 20);
  }
}

TEST_F(Painting, DialogsShowTheirSizeButtonsAndTitle) {
  // A flat button's colour shows at its corner; the close button's cross at its centre.
  struct SkinAt {
    const char16_t* control;
    const char* image;
    bool atCentre;
  };
  struct Case {
    const char16_t* layout;
    int width, height;
    std::vector<SkinAt> skins;
  };
  const SkinAt close{u"btn_close", "image_close_png", true};
  const Case cases[] = {
      {u"LAYOUT:XML_login", 380, 400, {{u"btn_login", "btn_green_png", false}, close}},
      {u"LAYOUT:xml_wx", 420, 480, {close}},
      {u"LAYOUT:xml_are", 420, 320, {close}},
      {u"LAYOUT:xml_setupprocess", 460, 200,
       {{u"ok", "btn_green_png", false}, {u"setpth", "png_blue_button", false}, close}},
  };
  const unsigned char white[] = {255, 255, 255};
  for (const Case& c : cases) {
    SCOPED_TRACE(SOUI::S_CW2A(c.layout, CP_UTF8));
    SOUI::SHostWnd dialog(c.layout);
    ASSERT_TRUE(dialog.Create());
    Image shot = Shot(dialog);
    EXPECT_EQ(shot.width, c.width);
    EXPECT_EQ(shot.height, c.height);
    // The background is the dialog skin's colour; the title's glyphs are white.
    EXPECT_TRUE(SameColor(shot.At(c.width - 4, c.height - 4), SkinImage("dlg_background").At(0, 0)));
    EXPECT_GT(CountColor(shot, RectOf(dialog, u"title"), white, 40), 10);
    for (const SkinAt& skin : c.skins) {
      RECT rect = RectOf(dialog, skin.control);
      POINT probe = skin.atCentre ? POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}
                                  : POINT{rect.left + 3, rect.top + 3};
      EXPECT_TRUE(SameColor(shot.At(probe.x, probe.y), uitest::StripPixel(SkinImage(skin.image), 3, 0, rect, probe)))
          << SOUI::S_CW2A(skin.control, CP_UTF8);
    }
  }
}

TEST_F(Painting, TheRegionDialogShowsTheRememberedRegionsTileChecked) {
  CApp app;
  app.SetRegionChoices({{u"游戏", {12, u"美服"}}});
  GameInfo game;
  game.name = u"游戏";
  game.regions = {{0, u"自动"}, {11, u"亚服"}, {12, u"美服"}};
  Care dialog;
  dialog.SetGame(game);
  ASSERT_TRUE(dialog.Create());
  dialog.SendMessage(WM_INITDIALOG, 0, 0);
  dialog.UpdateLayout();
  Image shot = Shot(dialog);
  auto* tiles = dialog.FindChildByName2<SOUI::STileView>(u"all_are");
  ASSERT_NE(tiles, nullptr);
  Image strip = SkinImage("are_tile_png");
  const unsigned char white[] = {255, 255, 255};
  for (int i = 0; i < 3; ++i) {
    SOUI::SItemPanel* tile = tiles->GetItemPanel(i);
    ASSERT_NE(tile, nullptr);
    RECT rect = tile->GetWindowRect();
    // The picture's middle, inside the clear edge that keeps tiles apart.
    int cell = strip.width / 3;
    EXPECT_TRUE(SameColor(shot.At(rect.left + 10, rect.top + 10), strip.At((i == 2 ? 2 : 0) * cell + cell / 2, strip.height / 2))) << i;
    EXPECT_GT(CountColor(shot, tile->FindChildByName(u"gname")->GetWindowRect(), white, 40), 10) << i;
  }
}

}  // namespace

TEST_F(Painting, MainWindowShowsItsCaptionPageRadiosAndSignInDisplay) {
  SOUI::SHostWnd main(u"LAYOUT:XML_MAINWND");
  ASSERT_TRUE(main.Create());
  Image shot = Shot(main);
  EXPECT_EQ(shot.width, 960);
  EXPECT_EQ(shot.height, 600);

  const unsigned char white[] = {255, 255, 255};
  const unsigned char green[] = {0x1E, 0xCE, 0x9C};
  // The title and the sign-in link in white; the caption buttons draw their glyphs.
  for (const char16_t* name : {u"title", u"login", u"btn_close", u"btn_min", u"more"})
    EXPECT_GT(CountColor(shot, RectOf(main, name), white, 60), 10) << SOUI::S_CW2A(name, CP_UTF8).c_str();
  // The checked page radio has the green bar along its bottom, the others none.
  RECT home = RectOf(main, u"home_radio"), mine = RectOf(main, u"wode_radio");
  EXPECT_GT(CountColor(shot, RECT{home.left, home.bottom - 4, home.right, home.bottom}, green, 8), 100);
  EXPECT_EQ(CountColor(shot, RECT{mine.left, mine.bottom - 4, mine.right, mine.bottom}, green, 8), 0);
  // The avatar's place shows the stand-in picture while no avatar is loaded.
  RECT avatar = RectOf(main, u"hxlogo");
  Image picture = SkinImage("img_avatar");
  EXPECT_TRUE(SameColor(shot.At(avatar.left + 18, avatar.top + 5), picture.At(18, 5), 6));
  // The layout's own look is the signed-out one: the expiry text takes no room.
  SOUI::SWindow* expiry = main.FindChildByName(u"dqtishi");
  ASSERT_NE(expiry, nullptr);
  EXPECT_FALSE(expiry->IsVisible(TRUE));
  // The sign-in display sits level with the avatar: the link alone, or with the expiry below.
  auto middle = [&](const char16_t* name) { return (RectOf(main, name).top + RectOf(main, name).bottom) / 2; };
  EXPECT_NEAR(middle(u"login"), middle(u"hxlogo"), 1);
  expiry->SetVisible(TRUE);
  EXPECT_NEAR(middle(u"account"), middle(u"hxlogo"), 1);
  EXPECT_LT(RectOf(main, u"login").bottom, middle(u"hxlogo") + 2);
  expiry->SetVisible(FALSE);

  // The close button turns red under the mouse.
  RECT close = RectOf(main, u"btn_close");
  main.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(close.left + 4, close.top + 4));
  Image hovered = Shot(main);
  const unsigned char* corner = hovered.At(close.left + 4, close.top + 4);
  EXPECT_GT(corner[0], corner[1] + 80);
}

