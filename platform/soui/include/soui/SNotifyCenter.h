// The notify centre: events fired on any thread reach the UI thread's handlers. An event is
// queued under a lock, the UI thread's message loop is woken, and its next pass (modal loops'
// passes too) delivers the queue in firing order.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "SEventSet.h"
#include "SMessageLoop.h"
#include "SSingleton.h"

namespace SOUI {

class SNotifyCenter : public SSingleton<SNotifyCenter> {
 public:
  // Made on the UI thread, which then delivers the events.
  SNotifyCenter();
  ~SNotifyCenter() override;

  // The first registration of an id stands. Any thread.
  bool addEvent(int id, const std::u16string& name);
  bool isEventPresent(int id);

  // Handlers of one event, called before the event maps. UI thread.
  bool subscribeEvent(int id, const ISlotFunctor& slot);
  bool unsubscribeEvent(int id, const ISlotFunctor& slot);

  // Event maps (windows) that see every event, in registration order, until one clears the
  // event's bubble-up flag. UI thread.
  void RegisterEventMap(const ISlotFunctor& slot);
  void UnregisterEventMap(const ISlotFunctor& slot);

  // Delivers at once. UI thread.
  void FireEventSync(EventArgs* args);
  // Takes its own reference and queues the event; never calls a handler. Any thread.
  void FireEventAsync(EventArgs* args);

 private:
  void DeliverQueued();

  std::mutex mutex_;  // guards the registrations and the queue
  std::map<int, std::u16string> registered_;
  SEventSet handlers_;  // UI thread only
  std::deque<EventArgs*> queue_;
  std::vector<std::shared_ptr<ISlotFunctor>> eventMaps_;
  SMessageLoop& loop_;  // the UI thread's
  int handler_ = 0;
};

// Subscribes the event map T::HandleEvent of a window to the notify centre for the object's
// life (nothing happens while no notify centre exists).
template <class T>
class TAutoEventMapReg {
 public:
  TAutoEventMapReg() {
    if (auto* center = SNotifyCenter::getSingletonPtr()) center->RegisterEventMap(Subscriber(&TAutoEventMapReg::OnEvent, this));
  }
  ~TAutoEventMapReg() {
    if (auto* center = SNotifyCenter::getSingletonPtr())
      center->UnregisterEventMap(Subscriber(&TAutoEventMapReg::OnEvent, this));
  }

 private:
  bool OnEvent(EventArgs* args) { return static_cast<T*>(this)->HandleEvent(args) != FALSE; }
};

}  // namespace SOUI
