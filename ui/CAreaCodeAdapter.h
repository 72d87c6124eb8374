// The telephone area codes of the phone login's drop-down list: one item per code, showing the
// country ("arecode") and, where the item has the text "areanum", the dialling code ("+86"); the
// dialog reads the code of the chosen entry.
#pragma once

#include <functional>
#include <vector>

#include "LvvAdapterHandle.h"
#include "app/AreaCodeInfo.h"

class CAreaCodeAdapter : public LvvAdapterHandle {
 public:
  explicit CAreaCodeAdapter(SOUI::SItemViewBase* owner) : LvvAdapterHandle(owner) {}

  int GetItemCount() override { return static_cast<int>(m_entries.size()); }
  // Takes the entries and tells the views that the data changed.
  void SetEntries(std::vector<AreaCodeInfo> entries);
  // The entry at `index`; false, leaving `entry` alone, when there is none.
  bool GetEntry(int index, AreaCodeInfo& entry) const;
  void SetItemClick(std::function<void(int)> onClick) { m_onItemClick = std::move(onClick); }

  void OnBindItem(int index, SOUI::SItemPanel* item) override;
  void OnItemClick(int index, SOUI::SItemPanel* panel, const POINT& point) override;
  void OnItemHover(int index, SOUI::SItemPanel* panel, const POINT& point) override;
  void OnItemLeave(int index, SOUI::SItemPanel* panel) override;
  bool OnItemChildClick(int index, const std::u16string& childName) override;

 protected:
  ~CAreaCodeAdapter() override = default;

 private:
  std::vector<AreaCodeInfo> m_entries;
  std::function<void(int)> m_onItemClick;
};
