/*
 * Shows the regions of one game as tiles through a CAreAdapter and remembers the clicked one in
 * the app's region choices, keyed by the game's name. SetGame must come before the dialog opens,
 * since OnInitDialog hands m_game to the adapter.
 */
#include "Care.h"

#include "DialogSetUp.h"
#include "app/CApp.h"
#include "soui/STileView.h"

Care::Care() : SOUI::SHostDialog(u"LAYOUT:xml_are") {}

Care::~Care() = default;

void Care::SetGame(GameInfo game) { m_game = std::move(game); }

BOOL Care::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  return ProcessSetUpDialogMessage(*this, window, message, wParam, lParam, result);
}

BOOL Care::HandleEvent(SOUI::EventArgs* args) { return SOUI::SHostDialog::HandleEvent(args); }

void Care::OnInitDialog() {
  auto* tiles = FindChildByName2<SOUI::STileView>(u"all_are");
  if (!tiles) return;
  m_adapter.Attach(new CAreAdapter);
  m_adapter->SetGame(m_game);
  m_adapter->SetItemCallback([this](int index) { OnAreaSelected(index); });
  tiles->SetAdapter(m_adapter);
}

void Care::OnAreaSelected(int index) {
  if (index < 0 || index >= static_cast<int>(m_game.regions.size())) return;
  CApp* app = CApp::GetInstance();
  if (!app) return;
  // The app's choices are reloaded first, so the choices made for other games are kept.
  m_regionChoices = app->GetRegionChoices();
  m_regionChoices[m_game.name] = m_game.regions[static_cast<size_t>(index)];
  app->SetRegionChoices(m_regionChoices);
  EndDialog(IDOK);
}
