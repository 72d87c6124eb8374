#include "CAllGamelistAdapter.h"

#include "soui/SImageWnd.h"
#include "soui/SItemPanel.h"
#include "soui/SStatic.h"

void CAllGamelistAdapter::BindItemView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) {
  // A panel is built and subscribed once; after that it is only filled for its current item.
  if (pItem->GetChildren().empty()) {
    pItem->CreateChildren(xmlTemplate);
    pItem->GetEventSet()->subscribeEvent(SOUI::EventItemPanelClick::EventID,
                                         SOUI::Subscriber(&CAllGamelistAdapter::OnItemClick, this));
  }
  const GameInfo& game = m_games[static_cast<size_t>(position)];
  if (auto* name = pItem->FindChildByName2<SOUI::SStatic>(u"gname")) name->SetWindowText(game.name);
  if (auto* icon = pItem->FindChildByName2<SOUI::SImageWnd>(u"game_icon")) icon->SetImage(game.icon);
}

void CAllGamelistAdapter::SetList(std::vector<GameInfo> games) {
  m_games = std::move(games);
  notifyDataSetChanged();
}

void CAllGamelistAdapter::ClearList() {
  m_games.clear();
  notifyDataSetChanged();
}

bool CAllGamelistAdapter::OnItemClick(SOUI::EventItemPanelClick* args) {
  auto* panel = SOUI::sobj_cast<SOUI::SItemPanel>(args->sender);
  if (panel && m_onItemClick) m_onItemClick(panel->GetItemIndex());
  // The view's own handling of the click (its selection) goes on.
  return false;
}
