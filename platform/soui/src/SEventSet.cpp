/*
 * A list of events keyed by id, each holding a name and the slots subscribed to it. An event must
 * be added before it can be subscribed to or fired. For an unknown id, subscribing and
 * unsubscribing return false and firing does nothing. Slots are cloned on subscribe and compared
 * with Equal, so an equal slot is refused a second time.
 */
#include "soui/SEventSet.h"

#include <algorithm>

namespace SOUI {

SEventSet::Event* SEventSet::find(int id) {
  for (auto& event : events_)
    if (event.id == id) return &event;
  return nullptr;
}

// The const lookup reuses the non-const search and changes nothing.
const SEventSet::Event* SEventSet::find(int id) const { return const_cast<SEventSet*>(this)->find(id); }

bool SEventSet::addEvent(int id, const std::u16string& name) {
  // A duplicate id is refused, which keeps ids unique and the first name in place.
  if (find(id)) return false;
  events_.push_back(Event{id, name, {}});
  return true;
}

void SEventSet::removeEvent(int id) {
  events_.erase(std::remove_if(events_.begin(), events_.end(), [id](const Event& e) { return e.id == id; }),
                events_.end());
}

bool SEventSet::isEventPresent(int id) const { return find(id) != nullptr; }

const std::u16string* SEventSet::getEventName(int id) const {
  const Event* event = find(id);
  return event ? &event->name : nullptr;
}

bool SEventSet::subscribeEvent(int id, const ISlotFunctor& slot) {
  Event* event = find(id);
  if (!event) return false;
  for (auto& existing : event->slots)
    if (existing->Equal(slot)) return false;
  event->slots.emplace_back(slot.Clone());
  return true;
}

bool SEventSet::unsubscribeEvent(int id, const ISlotFunctor& slot) {
  Event* event = find(id);
  if (!event) return false;
  auto& slots = event->slots;
  auto found = std::find_if(slots.begin(), slots.end(), [&](const auto& s) { return s->Equal(slot); });
  if (found == slots.end()) return false;
  slots.erase(found);
  return true;
}

void SEventSet::FireEvent(EventArgs& args) {
  // A muted set fires nothing, and handled stays as it was.
  if (muted_) return;
  Event* event = find(args.GetID());
  if (!event) return;
  // A copy: handlers may change the subscriptions, and a slot must live while it runs.
  auto slots = event->slots;
  // handled counts the slots that returned true; every slot runs regardless.
  for (auto& slot : slots)
    if ((*slot)(&args)) ++args.handled;
}

}  // namespace SOUI
