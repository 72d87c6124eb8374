/*
 * Keeps the user's games for a list view in two forms: a vector in shown order, sorted by order
 * key with the largest first, and a map by game id. Every change ends in notifyDataSetChanged so
 * the view rebinds its items. BindItemView fills each item panel from the vector and the app's
 * acceleration state, and stores the item's index in each button's user data. The click handlers
 * read that index back and either pass it to the m_on* callbacks or, for pin and delete, change
 * the list here. Pin and delete are refused while the app is switching or accelerating.
 */
#include "CMeGamelistAdapter.h"

#include <algorithm>

#include "MyGameIds.h"
#include "ShowControl.h"
#include "app/CApp.h"
#include "app/StringUtils.h"
#include "app/TextConvert.h"
#include "app/TimeUtils.h"
#include "soui/SAnimateImgWnd.h"
#include "soui/SImageButton.h"
#include "soui/SImageWnd.h"
#include "soui/SItemPanel.h"
#include "soui/SLink.h"
#include "soui/SStatic.h"

namespace {

using SOUI::SWindow;

// The item index that a control of an item carries as its user data, or -1 when the sender
// is not of the control's class.
int ItemIndexOf(SOUI::EventArgs* args, LPCWSTR className) {
  if (!args->sender || !args->sender->IsClass(className)) return -1;
  // The index is whatever BindItemView last stored, so it is the item's position in m_games at its
  // last bind.
  return static_cast<int>(static_cast<SWindow*>(args->sender)->GetUserData());
}

bool CallWithItem(const std::function<void(int)>& callback, int index) {
  // A sender of the wrong class leaves the event unhandled, but an item click with no callback set
  // still counts as handled.
  if (index == -1) return false;
  if (callback) callback(index);
  return true;
}

void SetText(SOUI::SStatic* control, const std::u16string& text) {
  if (!control) return;
  control->SetWindowText(text);
  // Invalidate makes the new text get painted.
  control->Invalidate();
}

std::u16string OrderKeyFromNow(std::uint64_t offset) {
  // The key is the current Unix time plus the offset, written as decimal text; with time 1000 and
  // offset 202 it is "1202".
  return Utf8ToWide(std::to_string(GetUnixTime() + offset));
}

// The first piece of a name made of parts joined by backslashes, or the name as it is.
std::u16string ShownName(const std::u16string& name) {
  std::vector<std::string> pieces;
  // Splitting "a\\b" gives the pieces "a" and "b", so "a" is shown; when the split yields nothing,
  // the name is shown whole.
  if (SplitString(WideToAnsi(name), "\\", pieces) == 0) return name;
  return AnsiToWide(pieces.front());
}

bool SwitchingOrAccelerating() {
  int state = CApp::GetInstance()->GetAccelState();
  return state == ACCEL_SWITCHING || state == ACCEL_ACCELERATING;
}

}  // namespace

void CMeGamelistAdapter::SortByOrderKey() {
  // Keys compare as text, character by character, so numeric order holds only among keys of equal
  // length; std::sort is not stable, so items with equal keys may swap places.
  std::sort(m_games.begin(), m_games.end(),
            [](const GameInfo& a, const GameInfo& b) { return a.orderKey > b.orderKey; });
}

void CMeGamelistAdapter::AddOrUpdate(GameInfo game, int hint) {
  const int id = game.id;
  // Only the very first game of a fill skips sorting; once the map holds a game, every later call
  // takes one of the sorting branches.
  if (m_gamesById.empty() && hint == -1) {
    m_gamesById[id] = game;
    m_games.push_back(std::move(game));
  } else if (m_gamesById.count(id)) {
    // Every vector entry with the id is replaced, so the vector and the map stay in step.
    for (GameInfo& item : m_games)
      if (item.id == id) item = game;
    m_gamesById[id] = std::move(game);
    SortByOrderKey();
  } else {
    m_gamesById[id] = game;
    m_games.push_back(std::move(game));
    SortByOrderKey();
  }
  notifyDataSetChanged();
}

void CMeGamelistAdapter::SetTraffic(std::string up, std::string down, std::string ms) {
  m_upText = std::move(up);
  m_downText = std::move(down);
  m_msText = std::move(ms);
}

void CMeGamelistAdapter::SetIcon(int gameId, SOUI::IBitmap* bitmap) {
  auto found = m_icons.find(gameId);
  // Passing the same bitmap again causes no rebind.
  if (found != m_icons.end() && found->second.get() == bitmap) return;
  m_icons[gameId] = bitmap;
  notifyDataSetChanged();
}

bool CMeGamelistAdapter::PinToTop(SOUI::EventCmd* args) {
  // Reordering is refused while a game is being switched to or accelerated, because the app's
  // current item is compared with positions in this list.
  if (SwitchingOrAccelerating()) return false;
  int index = static_cast<int>(static_cast<SWindow*>(args->sender)->GetUserData());
  // The index comes from the sender's user data, so an index outside the list is caught here.
  if (index < 0 || index >= GetItemCount()) return false;
  const int id = m_games[static_cast<size_t>(index)].id;
  // The key is the current time plus 202, above the key of any earlier pin of equal length, so the
  // game sorts to the front.
  const std::u16string key = OrderKeyFromNow(202);
  for (GameInfo& item : m_games)
    if (item.id == id) item.orderKey = key;
  SortByOrderKey();
  notifyDataSetChanged();
  return true;
}

bool CMeGamelistAdapter::OnDeleteClick(SOUI::EventCmd* args) {
  // RemoveGame takes its index from m_deleteIndex, so the index is stored first.
  m_deleteIndex = static_cast<int>(static_cast<SWindow*>(args->sender)->GetUserData());
  RemoveGame();
  return true;
}

void CMeGamelistAdapter::RemoveGame() {
  // The same guard as pinning: no removal while switching or accelerating.
  if (SwitchingOrAccelerating()) return;
  if (m_deleteIndex < 0 || m_deleteIndex >= GetItemCount()) return;
  // The id is read before erasing, since erasing shifts the indexes of later items.
  const int id = m_games[static_cast<size_t>(m_deleteIndex)].id;
  // The new stored id list is the app's list without this id; it is written back only after the
  // vector and the map are trimmed.
  std::string ids = WithoutGameId(CApp::GetInstance()->GetMyGameIds(), id);
  m_games.erase(std::remove_if(m_games.begin(), m_games.end(), [id](const GameInfo& item) { return item.id == id; }),
                m_games.end());
  m_gamesById.erase(id);
  StoreMyGameIds(ids);
  notifyDataSetChanged();
}

bool CMeGamelistAdapter::OnConnectClick(SOUI::EventLButtonUp* args) {
  // The index counts only when the sender is an image button; otherwise the event stays unhandled.
  return CallWithItem(m_onConnect, ItemIndexOf(args, SOUI::SImageButton::GetClassName()));
}

bool CMeGamelistAdapter::OnLaunchClick(SOUI::EventLButtonUp* args) {
  return CallWithItem(m_onLaunch, ItemIndexOf(args, SOUI::SImageButton::GetClassName()));
}

bool CMeGamelistAdapter::OnSetPathClick(SOUI::EventCmd* args) {
  return CallWithItem(m_onSetPath, ItemIndexOf(args, SOUI::SImageButton::GetClassName()));
}

bool CMeGamelistAdapter::OnStopClick(SOUI::EventCmd* args) {
  return CallWithItem(m_onStop, ItemIndexOf(args, SOUI::SLink::GetClassName()));
}

bool CMeGamelistAdapter::OnRegionClick(SOUI::EventLButtonUp* args) {
  int index = ItemIndexOf(args, SWindow::GetClassName());
  if (index == -1) return false;
  // The index is kept before the callback runs, so it is already set while the callback runs.
  m_regionIndex = index;
  return CallWithItem(m_onRegion, index);
}

namespace {

// Gives the control the item's index and subscribes the handler, once per control.
template <class E>
void Subscribe(SWindow* control, int index, bool (CMeGamelistAdapter::*handler)(E*), CMeGamelistAdapter* adapter) {
  if (!control) return;
  // The index is cast to the pointer-sized user data here, and cast back to int by ItemIndexOf and
  // the handlers.
  control->SetUserData(static_cast<ULONG_PTR>(index));
  control->GetEventSet()->subscribeEvent(E::EventID, SOUI::Subscriber(handler, adapter));
}

}  // namespace

void CMeGamelistAdapter::BindItemView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) {
  // Panels are reused: children are built from the template only for an empty panel, and every
  // later bind only refreshes them.
  if (pItem->GetChildren().empty()) pItem->CreateChildren(xmlTemplate);
  const CApp& app = *CApp::GetInstance();
  const int current = app.GetCurrentItem();
  const int state = app.GetAccelState();
  // All three flags hold only for the app's current item; busy and withTraffic follow the state,
  // accelerated follows IsAccelerating.
  const bool accelerated = app.IsAccelerating() && position == current;  // the accelerated look
  const bool busy = state == ACCEL_SWITCHING && position == current;
  const bool withTraffic = state == ACCEL_ACCELERATING && position == current;
  const GameInfo& game = m_games[static_cast<size_t>(position)];

  if (auto* background = pItem->FindChildByName2<SWindow>(u"mebg")) {
    background->SetCheck(accelerated ? TRUE : FALSE);
    background->Invalidate();
  }
  ShowControl(pItem->FindChildByName2<SOUI::SAnimateImgWnd>(u"ani_busy"), busy, kVisibilityOnly);
  // Every other item gets empty figures, so a reused panel keeps none from the accelerated item.
  SetText(pItem->FindChildByName2<SOUI::SStatic>(u"up"), withTraffic ? AnsiToWide(m_upText) : std::u16string());
  SetText(pItem->FindChildByName2<SOUI::SStatic>(u"dow"), withTraffic ? AnsiToWide(m_downText) : std::u16string());
  SetText(pItem->FindChildByName2<SOUI::SStatic>(u"ms"), withTraffic ? AnsiToWide(m_msText) : std::u16string());
  SetText(pItem->FindChildByName2<SOUI::SStatic>(u"game_name"), ShownName(game.name));

  if (auto* connect = pItem->FindChildByName2<SOUI::SImageButton>(u"onconnect")) {
    // Hidden, it takes no room: the launch panel has it.
    ShowControl(connect, !accelerated, (accelerated ? kDisplayToo | kShowToo : kVisibilityOnly) | kRepaintToo);
    // The subscription runs at every bind, with the position the panel shows now.
    Subscribe(connect, position, &CMeGamelistAdapter::OnConnectClick, this);
  }
  if (auto* launch = pItem->FindChildByName2<SOUI::SImageButton>(u"qidonggames")) {
    ShowControl(launch, accelerated, kDisplayToo | kRepaintToo);
    Subscribe(launch, position, &CMeGamelistAdapter::OnLaunchClick, this);
  }
  Subscribe(pItem->FindChildByName2<SOUI::SImageButton>(u"delete"), position, &CMeGamelistAdapter::OnDeleteClick, this);
  Subscribe(pItem->FindChildByName2<SOUI::SImageButton>(u"top"), position, &CMeGamelistAdapter::PinToTop, this);
  if (auto* setPath = pItem->FindChildByName2<SOUI::SImageButton>(u"setupprocess")) {
    ShowControl(setPath, accelerated, kDisplayToo | kShowToo | kRepaintToo);
    Subscribe(setPath, position, &CMeGamelistAdapter::OnSetPathClick, this);
  }
  if (auto* stop = pItem->FindChildByName2<SOUI::SLink>(u"stopConnect")) {
    ShowControl(stop, accelerated, kDisplayToo | kRepaintToo);
    Subscribe(stop, position, &CMeGamelistAdapter::OnStopClick, this);
  }
  if (auto* icon = pItem->FindChildByName2<SOUI::SImageWnd>(u"game_icon")) icon->SetImage(game.icon);
  if (auto* region = pItem->FindChildByName2<SOUI::SStatic>(u"subname")) {
    auto choices = app.GetRegionChoices();
    auto found = choices.find(game.name);
    // The remembered region is looked up by the game's name; with no remembered region the
    // placeholder label is shown.
    SetText(region, found == choices.end() ? std::u16string(u"区服") : found->second.name);
  }
  Subscribe(pItem->FindChildByName2<SWindow>(u"are"), position, &CMeGamelistAdapter::OnRegionClick, this);
  ShowControl(pItem->FindChildByName2<SWindow>(u"qidongwin"), accelerated, kDisplayToo | kShowToo);
}
