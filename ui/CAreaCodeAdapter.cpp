/*
 * Holds the area-code entries behind the login dialog's drop-down list and binds each list item
 * through the LvvAdapterHandle overrides. Clicks go to the dialog's callback by index. Hovering an
 * item shows its delete button in place of its count.
 */
#include "CAreaCodeAdapter.h"

#include <string>

#include "ShowControl.h"
#include "soui/SStatic.h"
#include "soui/SString.h"

void CAreaCodeAdapter::SetEntries(std::vector<AreaCodeInfo> entries) {
  m_entries = std::move(entries);
  notifyDataSetChanged();
}

// The bounds check makes any negative or too-large index return false instead of reading past the
// vector.
bool CAreaCodeAdapter::GetEntry(int index, AreaCodeInfo& entry) const {
  if (index < 0 || index >= static_cast<int>(m_entries.size())) return false;
  entry = m_entries[static_cast<size_t>(index)];
  return true;
}

void CAreaCodeAdapter::OnBindItem(int index, SOUI::SItemPanel* item) {
  if (m_entries.empty() || index < 0 || index >= static_cast<int>(m_entries.size())) return;
  auto* code = item->FindChildByName2<SOUI::SStatic>(u"arecode");
  if (!code) return;
  const AreaCodeInfo& entry = m_entries[static_cast<size_t>(index)];
  code->SetWindowText(entry.country);
  // The country text takes the entry's index as its id.
  code->SetID(index);
  code->Invalidate();
  // The dialling code beside the country, where the item has room for it.
  if (SOUI::SWindow* number = item->FindChildByName(u"areanum")) {
    // The number is built narrow and converted from UTF-8, so an entry with code 86 reads "+86".
    number->SetWindowText(u"+" + SOUI::S_CA2W(std::to_string(entry.code), CP_UTF8));
    number->Invalidate();
  }
}

void CAreaCodeAdapter::OnItemClick(int index, SOUI::SItemPanel*, const POINT&) {
  if (m_onItemClick) m_onItemClick(index);
}

void CAreaCodeAdapter::OnItemHover(int, SOUI::SItemPanel* panel, const POINT&) {
  ShowControl(panel->FindChildByName(u"ml_btn_del"), true, kRepaintToo);
  ShowControl(panel->FindChildByName(u"ml_count"), false, kRepaintToo);
}

void CAreaCodeAdapter::OnItemLeave(int, SOUI::SItemPanel* panel) {
  ShowControl(panel->FindChildByName(u"ml_btn_del"), false, kRepaintToo);
  // The count comes back only when it has text, so an empty count stays hidden after the pointer
  // leaves.
  if (SOUI::SWindow* count = panel->FindChildByName(u"ml_count"); count && !count->GetWindowText().empty())
    ShowControl(count, true, kRepaintToo);
}

bool CAreaCodeAdapter::OnItemChildClick(int, const std::u16string& childName) {
  // Returns false for a click on "ml_btn_del" (compared case-insensitively) and true for any other
  // child.
  return !SOUI::StrEqualNoCase(childName, u"ml_btn_del");
}
