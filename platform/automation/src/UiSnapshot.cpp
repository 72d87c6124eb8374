/*
 * Builds the JSON a driver reads of the UI: each host window with its layout name, caption and
 * state, message boxes with their text and buttons, an optional file chooser entry, and an open
 * menu's items. For one control it gives its fields, its children to a given depth and the shown
 * items of an item view. LayoutName is both the name a window is listed under and the key
 * FindWindow looks it up by, so a listed name always finds its window.
 */
#include "UiSnapshot.h"

#include "soui/SHostDialog.h"
#include "soui/SHostWnd.h"
#include "soui/SItemViewBase.h"
#include "soui/SMenu.h"
#include "soui/SApplication.h"
#include "soui/SMessageBoxImpl.h"

namespace automation {
namespace {

// An id outside these gives an empty name rather than being skipped, so the buttons array keeps
// one entry per button of the box, in its order.
const char* ButtonName(int id) {
  switch (id) {
    case IDOK: return "IDOK";
    case IDCANCEL: return "IDCANCEL";
    case IDABORT: return "IDABORT";
    case IDRETRY: return "IDRETRY";
    case IDIGNORE: return "IDIGNORE";
    case IDYES: return "IDYES";
    case IDNO: return "IDNO";
    default: return "";
  }
}

}  // namespace

std::string Utf8(const std::u16string& text) { return SOUI::S_CW2A(text, CP_UTF8); }
std::u16string Utf16(const std::string& text) { return SOUI::S_CA2W(text, CP_UTF8); }

std::string UiSnapshot::LayoutName(SOUI::SHostWnd& host) const {
  // A message box is named by its kind rather than its resource: the system's box as
  // "MessageBoxW", any other under the template name given at construction.
  if (auto* box = dynamic_cast<SOUI::SMessageBoxImpl*>(&host)) return box->IsSystemBox() ? "MessageBoxW" : messageBoxLayout_;
  std::u16string type, name;
  const std::u16string& resId = host.GetLayoutResId();
  // A resource id that SplitResId does not split is reported whole.
  return Utf8(SOUI::SplitResId(resId, type, name) ? name : resId);
}

SOUI::SHostWnd* UiSnapshot::FindWindow(const std::string& layout) const {
  auto hosts = SOUI::SHostWnd::GetHostWindows();
  // Searched from the end of the host list, so of two hosts with the same layout the one listed
  // later is returned.
  for (auto it = hosts.rbegin(); it != hosts.rend(); ++it)
    if (LayoutName(**it) == layout) return *it;
  return nullptr;
}

nlohmann::json UiSnapshot::Windows(const SOUI::SMenu* openMenu, bool fileChooserOpen) const {
  nlohmann::json windows = nlohmann::json::array();
  HWND active = ::GetActiveWindow();
  for (SOUI::SHostWnd* host : SOUI::SHostWnd::GetHostWindows()) {
    auto* dialog = dynamic_cast<SOUI::SHostDialog*>(host);
    nlohmann::json window = {
        {"layout", LayoutName(*host)},
        {"caption", Utf8(host->GetAttribute(u"title"))},
        {"modal", dialog && dialog->IsModalRunning()},
        {"visible", ::IsWindowVisible(host->m_hWnd) != FALSE},
        {"enabled", ::IsWindowEnabled(host->m_hWnd) != FALSE},
        {"active", host->m_hWnd == active},
        {"handle", reinterpret_cast<std::uintptr_t>(host->m_hWnd)},
    };
    // A message box's own caption replaces the title attribute read above, and its text and
    // buttons are added.
    if (auto* box = dynamic_cast<SOUI::SMessageBoxImpl*>(host)) {
      window["caption"] = Utf8(box->GetCaption());
      window["text"] = Utf8(box->GetText());
      nlohmann::json buttons = nlohmann::json::array();
      for (int id : box->GetButtons()) buttons.push_back(ButtonName(id));
      window["buttons"] = buttons;
    }
    windows.push_back(window);
  }
  // The chooser entry is not read from a host: it has no handle and is always reported modal,
  // visible, enabled and active.
  if (fileChooserOpen)
    windows.push_back({{"layout", "GetOpenFileNameW"}, {"caption", ""}, {"modal", true}, {"visible", true},
                       {"enabled", true}, {"active", true}});
  nlohmann::json reply = {{"windows", windows}};
  if (openMenu) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& item : openMenu->GetItems())
      items.push_back({{"id", item.id}, {"text", Utf8(item.text)}, {"disabled", item.disabled}});
    reply["menu"] = {{"items", items}, {"x", openMenu->GetPosition().x}, {"y", openMenu->GetPosition().y}};
  }
  return reply;
}

nlohmann::json UiSnapshot::Control(SOUI::SWindow& window, int depth) {
  SOUI::CRect rect = window.GetWindowRect();
  // "enabled" is the negation of IsDisabled(TRUE); "visible" and "display" come from two separate
  // checks.
  nlohmann::json node = {
      {"name", Utf8(window.GetName())},
      {"class", Utf8(window.GetObjectClass())},
      {"id", window.GetID()},
      {"text", Utf8(window.GetWindowText())},
      {"visible", window.IsVisible(TRUE) != FALSE},
      {"display", window.IsDisplay() != FALSE},
      {"checked", window.IsChecked() != FALSE},
      {"enabled", window.IsDisabled(TRUE) == FALSE},
      {"rect", {rect.left, rect.top, rect.right, rect.bottom}},
  };
  // Depth counts down per level: with depth 2 the children get depth 1 and theirs depth 0, which
  // carry no "children"; -1 never reaches 0, so every level is given.
  if (depth == 0) return node;
  nlohmann::json children = nlohmann::json::array();
  for (SOUI::SWindow* child : window.GetChildren()) children.push_back(Control(*child, depth - 1));
  node["children"] = children;
  if (auto* view = dynamic_cast<SOUI::SItemViewBase*>(&window)) {
    SOUI::ILvAdapter* adapter = view->GetAdapter();
    // A view with no adapter reports a count of 0 and no items.
    int count = adapter ? adapter->GetItemCount() : 0;
    node["count"] = count;
    node["selected"] = view->GetSel();
    // Only the shown items have panels; click-item scrolls to the others.
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
      if (SOUI::SItemPanel* panel = view->GetItemPanel(i)) {
        nlohmann::json item = Control(*panel, depth - 1);
        // Items without a panel are left out, so "index" tells which item each entry is.
        item["index"] = i;
        items.push_back(item);
      }
    node["items"] = items;
  }
  return node;
}

nlohmann::json UiSnapshot::Attributes(SOUI::SWindow& window) {
  nlohmann::json attributes = nlohmann::json::object();
  // Two names that convert to the same UTF-8 key keep the value assigned last.
  for (const auto& [name, value] : window.GetAttributes()) attributes[Utf8(name)] = Utf8(value);
  return attributes;
}

}  // namespace automation
