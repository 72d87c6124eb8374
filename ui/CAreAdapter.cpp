/*
 * Fills each region tile with its region's name and checks the tile whose region id matches the
 * region remembered for this game in the app's region choices. A tile click reports its index to
 * the callback set by the dialog.
 */
#include "CAreAdapter.h"

#include "app/CApp.h"
#include "soui/SStatic.h"

void CAreAdapter::BindItemView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) {
  if (pItem->GetChildren().empty()) {
    pItem->CreateChildren(xmlTemplate);
    pItem->subscribeEvent(&CAreAdapter::OnItemClick, this);
  }
  auto* name = pItem->FindChildByName2<SOUI::SStatic>(u"gname");
  // Out-of-range positions and templates without "gname" leave the panel's check state untouched.
  if (!name || position < 0 || position >= GetItemCount()) return;
  const RegionInfo& region = m_game.regions[static_cast<size_t>(position)];
  // A game nobody chose a region for counts as having chosen the region id 0, but only once
  // somebody chose a region for some game.
  bool checked = false;
  if (CApp* app = CApp::GetInstance()) {
    std::map<std::u16string, RegionInfo> choices = app->GetRegionChoices();
    if (!choices.empty()) {
      auto found = choices.find(m_game.name);
      // For example, if choices holds another game but not this one, remembered is 0 and only a
      // region with id 0 is checked.
      int remembered = found == choices.end() ? 0 : found->second.id;
      checked = region.id == remembered;
    }
  }
  pItem->SetCheck(checked ? TRUE : FALSE);
  name->SetWindowText(region.name);
  name->Invalidate();
}

bool CAreAdapter::OnItemClick(SOUI::EventItemPanelClick* args) {
  auto* sender = static_cast<SOUI::SWindow*>(args->sender);
  // The class check comes before the cast, so only item panels report an index.
  if (sender && sender->IsClass(SOUI::SItemPanel::GetClassName()) && m_itemCallback)
    m_itemCallback(static_cast<SOUI::SItemPanel*>(sender)->GetItemIndex());
  // Returning false lets the view go on handling the click.
  return false;
}
