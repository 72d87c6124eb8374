// The adapter of a list or tile view: the number of items and how one item's panel is filled.
#pragma once

#include <pugixml.hpp>

#include "IObjRef.h"

namespace SOUI {

class SItemPanel;

struct ILvDataSetObserver {
  // Everything may have changed: the view binds its shown panels again.
  virtual void onChanged() = 0;
  virtual void onInvalidated() = 0;
  // One item changed: the view binds that item's panel again when it is shown.
  virtual void OnItemChanged(int position) = 0;

 protected:
  ~ILvDataSetObserver() = default;
};

struct ILvAdapter : IObjRef {
  virtual void registerDataSetObserver(ILvDataSetObserver* observer) = 0;
  virtual void unregisterDataSetObserver(ILvDataSetObserver* observer) = 0;
  virtual int GetItemCount() = 0;
  // Fills the panel of item `position`. A panel is reused for other items: on its first use it
  // has no children yet and the adapter builds them from the template.
  virtual void BindItemView(int position, SItemPanel* pItem, pugi::xml_node xmlTemplate) = 0;
  // Called once when the adapter is set on a view.
  virtual void InitByTemplate(pugi::xml_node xmlTemplate) = 0;
};

}  // namespace SOUI
