/*
 * Builds the catalogue side of the main window. It binds the four page radios to the tab control,
 * fills the all-games tile view and one radio per category, and moves a clicked tile's game into
 * the user's games. It also filters all games by the search box and loads the recharge and service
 * pages. Category radios are made from an XML template and named by their category id, which the
 * click handler reads back to pick the games. The all-games adapter is shared by the category
 * radios and the search, and each of them replaces its list.
 */
#include <cwctype>

#include "CAllGamelistAdapter.h"
#include "CMainDlg.h"
#include "CMeGamelistAdapter.h"
#include "MyGameIds.h"
#include "RadioTemplate.h"
#include "ShellOpenUrl.h"
#include "WildcardMatch.h"
#include "app/CApp.h"
#include "app/SessionSettings.h"
#include "app/TextConvert.h"
#include "app/TimeUtils.h"
#include "soui/SEdit.h"
#include "soui/SLog.h"
#include "soui/SRadioBox2.h"
#include "soui/STileView.h"
#include "soui/SWkeWebkit.h"

namespace {

// A category's radio in "con": the fields are the category id, the id again (the radio's name)
// and the category's name.
const char16_t kCategoryRadio[] =
    u"<radio2 id=\"%d\" \t\t\t\tcursor=\"hand\" colorText=\"#ffffff88\" colorTextPush=\"#1ECE9C\"\t\t\t\talign=\"center\"\t\t\t\tcursor=\"hand\"\t\t\t\textend=\"0,0,0,0\" \t\t\t\tskin=\"2133\" \t\t\t\tweight = \"1\" \t\t\t\tname=\"%d\"> \t\t\t\t%s</radio2>";

// These indices follow the radio order bound in InitTabs: home, user's games, all games, recharge.
constexpr int kMyGamesPage = 1;
constexpr int kAllGamesPage = 2;

// Lowers each UTF-16 unit with towlower, so the search ignores case: "AbC" becomes "abc".
std::u16string Lowered(std::u16string text) {
  for (char16_t& c : text) c = static_cast<char16_t>(std::towlower(c));
  return text;
}

}  // namespace

void CMainDlg::InitTabs() {
  m_tabMain = FindChildByName2<SOUI::STabCtrl>(u"tab_main");
  m_tabBinder = std::make_unique<SOUI::STabCtrlHeaderBinder>(m_tabMain);
  // During an acceleration the page radios neither switch pages nor follow the program's page
  // changes.
  m_tabBinder->SetGuard([] { return !CApp::GetInstance()->IsAccelerating(); });
  const char16_t* radios[] = {u"home_radio", u"wode_radio", u"all_radio", u"cz_radio"};
  // Radio i switches to page i, so cz_radio is page 3.
  for (int page = 0; page < 4; ++page) m_tabBinder->Bind(FindChildByName(radios[page]), page);
}

void CMainDlg::InitAllGameList() {
  if (auto* view = FindChildByName2<SOUI::STileView>(u"all_gamelist")) {
    SOUI::CAutoRefPtr<CAllGamelistAdapter> adapter;
    // Attach takes over the reference that new gives, so the local pointer adds no second one.
    adapter.Attach(new CAllGamelistAdapter);
    m_allGamesAdapter = adapter;
    adapter->SetItemClick([this](int tile) { OnAllGameItemClick(tile); });
    view->SetAdapter(adapter);
  }
  std::vector<CategoryInfo> categories = CApp::GetInstance()->GetCategories();
  const int count = static_cast<int>(categories.size());
  for (int i = 0; i < count; ++i) {
    const CategoryInfo& category = categories[static_cast<size_t>(i)];
    // The first category is the one shown at start: its id and games go into the adapter and its
    // radio is checked. With no categories, nothing is loaded and no radio is made.
    if (i == 0 && m_allGamesAdapter) {
      m_allGamesAdapter->SetCategoryId(category.id);
      m_allGamesAdapter->SetList(CApp::GetInstance()->GetGamesOfCategory(category.id));
    }
    AddCategoryRadio(i, count, category.id, category.name, i == 0);
  }
}

void CMainDlg::AddCategoryRadio(int index, int count, int categoryId, const std::u16string& name, bool checked) {
  SOUI::SWindow* container = FindChildByName2<SOUI::SWindow>(u"con");
  if (!container) return;
  container->CreateChildren(FormatRadioTemplate(kCategoryRadio, categoryId, name));
  // The radio is found again by its name, the decimal text of the id: category 7 is named "7".
  auto* radio = container->FindChildByName2<SOUI::SRadioBox2>(Utf8ToWide(std::to_string(categoryId)));
  if (!radio) return;
  // The last radio, at index count-1, gets a width of 80, and the others get -1 in both
  // dimensions.
  radio->SetAttribute(u"size", index == count - 1 ? u"80,-1" : u"-1,-1");
  radio->SetAttribute(u"colorText", u"#ffffff88");
  radio->SetAttribute(u"skin", u"2133");
  radio->SetAttribute(u"font", u"face:微软雅黑,size:12");
  radio->SetAttribute(u"weight", u"1");
  radio->SetAttribute(u"layout_gravity", u"right");
  radio->SetAttribute(u"colorTextPush", u"#1ECE9C");
  radio->SetAttribute(u"layout_gravity", u"right");
  if (checked) {
    radio->SetAttribute(u"checked", u"1");
  } else {
    radio->SetAttribute(u"checked", u"0");
    // Only unchecked radios get a left extend of 15.
    radio->SetAttribute(u"extend", u"15,0,0,0");
  }
  radio->Invalidate();
  radio->GetEventSet()->subscribeEvent(SOUI::EventCmd::EventID, SOUI::Subscriber(&CMainDlg::OnCategoryRadioClick, this));
}

bool CMainDlg::OnCategoryRadioClick(SOUI::EventArgs* args) {
  auto* radio = SOUI::sobj_cast<SOUI::SWindow>(args->sender);
  if (!radio || !m_allGamesAdapter) return true;
  // The id is read back from the radio's name. The list is cleared first, so a category without
  // games shows no tiles.
  const int categoryId = SOUI::StrToInt(radio->GetName());
  m_allGamesAdapter->SetCategoryId(categoryId);
  m_allGamesAdapter->ClearList();
  std::vector<GameInfo> games = CApp::GetInstance()->GetGamesOfCategory(categoryId);
  if (!games.empty()) m_allGamesAdapter->SetList(std::move(games));
  return true;
}

void CMainDlg::OnAllGameItemClick(int tile) {
  if (tile < 0 || !m_allGamesAdapter) return;
  const std::vector<GameInfo>& tiles = m_allGamesAdapter->GetList();
  if (tile >= static_cast<int>(tiles.size())) return;
  GameInfo game = tiles[static_cast<size_t>(tile)];
  // The key is the Unix time plus 200, as text. At a time of 1000 it is "1200".
  game.orderKey = Utf8ToWide(std::to_string(GetUnixTime() + 200));
  const int gameId = game.id;
  if (m_myGamesAdapter) m_myGamesAdapter->AddOrUpdate(std::move(game), tile);
  // Adding may re-sort the user's games, so the accelerated item is found again by its game id.
  FollowAcceleratedGame();
  // Written also when the id was there already.
  StoreMyGameIds(WithGameId(CApp::GetInstance()->GetMyGameIds(), gameId));
  if (m_myGamesAdapter) m_myGamesAdapter->notifyDataSetChanged();
  if (m_tabMain) m_tabMain->SetCurSel(kMyGamesPage);
}

void CMainDlg::OnNotifyEditFun(SOUI::EventRENotify* args) {
  if (args->iNotify != EN_CHANGE) return;
  auto* edit = SOUI::sobj_cast<SOUI::SWindow>(args->sender);
  // The typed text is wrapped in stars and lowered: "Ab" becomes "*ab*", which matches any name
  // containing "ab".
  std::u16string pattern = Lowered(u"*" + (edit ? edit->GetWindowText() : std::u16string()) + u"*");
  SLOGFMTI("%s", WideToUtf8(pattern).c_str());
  if (!m_tabMain) return;
  m_tabMain->SetCurSel(kAllGamesPage);
  m_tabMain->Invalidate();
  // The list is replaced only if the tab control reports the all-games page as current after the
  // switch.
  if (m_tabMain->GetCurSel() != kAllGamesPage || !m_allGamesAdapter) return;
  // The pattern and each name are both converted to ANSI, because the match compares bytes with
  // explicit lengths.
  const std::string narrowPattern = WideToAnsi(pattern);
  std::vector<GameInfo> found;
  for (GameInfo& game : CApp::GetInstance()->GetAllGames()) {
    const std::string name = WideToAnsi(Lowered(game.name));
    if (WildcardMatch(narrowPattern.data(), narrowPattern.size(), name.data(), name.size()))
      found.push_back(std::move(game));
  }
  m_allGamesAdapter->SetList(std::move(found));
}

void CMainDlg::LoadRechargePage() {
  const std::string userId = GetUserId();
  // Without a stored user id the page is not loaded. Otherwise its URL is the buy link followed by
  // the id.
  if (userId.empty()) return;
  auto* view = FindChildByName2<SOUI::SWkeWebkit>(u"web_cz");
  if (!view) return;
  view->SetAttribute(u"url", CApp::GetInstance()->GetWebLinks().webbuy + AnsiToWide(userId));
  view->Invalidate();
}

void CMainDlg::OpenServiceLink() { ShellOpenUrl(CApp::GetInstance()->GetWebLinks().webkflink); }
