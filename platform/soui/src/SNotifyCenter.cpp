#include "soui/SNotifyCenter.h"

#include <algorithm>

#include "soui/SMessageLoop.h"

namespace SOUI {
SNotifyCenter::SNotifyCenter() : loop_(SMessageLoop::ForCurrentThread()) {
  handler_ = loop_.AddWakeHandler([this] { DeliverQueued(); });
}

SNotifyCenter::~SNotifyCenter() {
  loop_.RemoveWakeHandler(handler_);
  std::lock_guard lock(mutex_);
  for (EventArgs* args : queue_) args->Release();
  queue_.clear();
}

bool SNotifyCenter::addEvent(int id, const std::u16string& name) {
  std::lock_guard lock(mutex_);
  return registered_.emplace(id, name).second;
}

bool SNotifyCenter::isEventPresent(int id) {
  std::lock_guard lock(mutex_);
  return registered_.count(id) > 0;
}

bool SNotifyCenter::subscribeEvent(int id, const ISlotFunctor& slot) {
  std::u16string name;
  {
    std::lock_guard lock(mutex_);
    auto found = registered_.find(id);
    if (found == registered_.end()) return false;
    name = found->second;
  }
  handlers_.addEvent(id, name);
  return handlers_.subscribeEvent(id, slot);
}

bool SNotifyCenter::unsubscribeEvent(int id, const ISlotFunctor& slot) { return handlers_.unsubscribeEvent(id, slot); }

void SNotifyCenter::RegisterEventMap(const ISlotFunctor& slot) {
  for (auto& existing : eventMaps_)
    if (existing->Equal(slot)) return;
  eventMaps_.emplace_back(slot.Clone());
}

void SNotifyCenter::UnregisterEventMap(const ISlotFunctor& slot) {
  eventMaps_.erase(std::remove_if(eventMaps_.begin(), eventMaps_.end(), [&](const auto& s) { return s->Equal(slot); }),
                   eventMaps_.end());
}

void SNotifyCenter::FireEventSync(EventArgs* args) {
  // An event of an id nobody registered is dropped unseen.
  if (!isEventPresent(args->GetID())) return;
  handlers_.FireEvent(*args);
  if (!args->bubbleUp) return;
  auto maps = eventMaps_;  // a handler may close its window and unregister
  for (auto& map : maps) {
    if ((*map)(args)) ++args->handled;
    if (!args->bubbleUp) break;
  }
}

void SNotifyCenter::FireEventAsync(EventArgs* args) {
  args->AddRef();
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(args);
  }
  loop_.Wake();
}

void SNotifyCenter::DeliverQueued() {
  // One at a time from the front: a handler that opens a modal box lets that box's loop deliver
  // the events behind it, and the firing order still holds.
  for (;;) {
    EventArgs* args;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      args = queue_.front();
      queue_.pop_front();
    }
    FireEventSync(args);
    args->Release();
  }
}

}  // namespace SOUI
