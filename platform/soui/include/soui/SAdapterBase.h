// The usual base of adapters: reference counted (its creator's reference, and one more while a
// view shows it), with the observers the views register and the two notifications.
#pragma once

#include <algorithm>
#include <vector>

#include "ILvAdapter.h"

namespace SOUI {

class SAdapterBase : public TObjRefImpl<ILvAdapter> {
 public:
  void registerDataSetObserver(ILvDataSetObserver* observer) override {
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) observers_.push_back(observer);
  }
  void unregisterDataSetObserver(ILvDataSetObserver* observer) override {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
  }
  void InitByTemplate(pugi::xml_node) override {}

  void notifyDataSetChanged() {
    for (ILvDataSetObserver* observer : std::vector<ILvDataSetObserver*>(observers_)) observer->onChanged();
  }
  void notifyDataSetInvalidated() {
    for (ILvDataSetObserver* observer : std::vector<ILvDataSetObserver*>(observers_)) observer->onInvalidated();
  }
  void notifyItemDataChanged(int position) {
    for (ILvDataSetObserver* observer : std::vector<ILvDataSetObserver*>(observers_)) observer->OnItemChanged(position);
  }

 protected:
  ~SAdapterBase() override = default;

 private:
  std::vector<ILvDataSetObserver*> observers_;
};

}  // namespace SOUI
