// The base of the program's list adapters: it subscribes the item-panel events of every item
// panel it binds and turns them into virtual operations with the item's index, and it keeps its
// list from losing its selection once an item is selected.
#pragma once

#include "soui/SAdapterBase.h"
#include "soui/SItemPanel.h"
#include "soui/SItemViewBase.h"

class LvvAdapterHandle : public SOUI::SAdapterBase {
 public:
  // `owner` may be null; otherwise its selection-changing event gets the veto for its life.
  explicit LvvAdapterHandle(SOUI::SItemViewBase* owner);

  void BindItemView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) override;
  void InitByTemplate(pugi::xml_node) override {}

  virtual void OnBindItem(int index, SOUI::SItemPanel* item);
  virtual void OnItemClick(int index, SOUI::SItemPanel* panel, const POINT& point);
  virtual void OnItemDbClick(int index, SOUI::SItemPanel* panel, const POINT& point);
  virtual void OnItemRClick(int index, SOUI::SItemPanel* panel, const POINT& point);
  virtual void OnItemHover(int index, SOUI::SItemPanel* panel, const POINT& point);
  virtual void OnItemLeave(int index, SOUI::SItemPanel* panel);
  // False keeps a click on the named child from being an item click.
  virtual bool OnItemChildClick(int index, const std::u16string& childName);

 protected:
  ~LvvAdapterHandle() override = default;
  SOUI::SItemViewBase* Owner() const { return m_owner; }

 private:
  bool OnPanelClick(SOUI::EventItemPanelClick* args);
  bool OnPanelDbClick(SOUI::EventItemPanelDbclick* args);
  bool OnPanelRClick(SOUI::EventItemPanelRclick* args);
  bool OnPanelHover(SOUI::EventItemPanelHover* args);
  bool OnPanelLeave(SOUI::EventItemPanelLeave* args);
  bool OnSelChanging(SOUI::EventLVSelChanging* args);
  // Calls the operation with the index of the item panel that sent the event; false, calling
  // nothing, for any other sender.
  template <class Event>
  bool RelayAt(Event* args, void (LvvAdapterHandle::*operation)(int, SOUI::SItemPanel*, const POINT&));

  SOUI::SItemViewBase* m_owner;
};
