// Named events with their subscribers. A subscription names a handler and the object it runs on;
// the same pair is never subscribed twice to one event.
#pragma once

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "EventArgs.h"

namespace SOUI {

class ISlotFunctor {
 public:
  virtual ~ISlotFunctor() = default;
  // True when the handler dealt with the event.
  virtual bool operator()(EventArgs* args) = 0;
  virtual ISlotFunctor* Clone() const = 0;
  virtual bool Equal(const ISlotFunctor& other) const = 0;
};

template <class T, class A>
class MemberFunctionSlot : public ISlotFunctor {
 public:
  using Function = bool (T::*)(A*);
  MemberFunctionSlot(Function function, T* object) : function_(function), object_(object) {}
  bool operator()(EventArgs* args) override { return (object_->*function_)(static_cast<A*>(args)); }
  ISlotFunctor* Clone() const override { return new MemberFunctionSlot(*this); }
  bool Equal(const ISlotFunctor& other) const override {
    auto* same = dynamic_cast<const MemberFunctionSlot*>(&other);
    return same && same->function_ == function_ && same->object_ == object_;
  }

 private:
  Function function_;
  T* object_;
};

template <class A>
class FreeFunctionSlot : public ISlotFunctor {
 public:
  using Function = bool (*)(A*);
  explicit FreeFunctionSlot(Function function) : function_(function) {}
  bool operator()(EventArgs* args) override { return function_(static_cast<A*>(args)); }
  ISlotFunctor* Clone() const override { return new FreeFunctionSlot(*this); }
  bool Equal(const ISlotFunctor& other) const override {
    auto* same = dynamic_cast<const FreeFunctionSlot*>(&other);
    return same && same->function_ == function_;
  }

 private:
  Function function_;
};

template <class T, class A>
MemberFunctionSlot<T, A> Subscriber(bool (T::*function)(A*), T* object) {
  return MemberFunctionSlot<T, A>(function, object);
}
template <class A>
FreeFunctionSlot<A> Subscriber(bool (*function)(A*)) {
  return FreeFunctionSlot<A>(function);
}

class SEventSet {
 public:
  SEventSet() = default;
  SEventSet(const SEventSet&) = delete;
  SEventSet& operator=(const SEventSet&) = delete;
  virtual ~SEventSet() = default;

  // The first registration of an id stands; a later one changes nothing and returns false.
  bool addEvent(int id, const std::u16string& name);
  void removeEvent(int id);
  bool isEventPresent(int id) const;
  // The registered name, or null for an id that is not registered.
  const std::u16string* getEventName(int id) const;

  // False for an unregistered id or for a handler and object already subscribed.
  bool subscribeEvent(int id, const ISlotFunctor& slot);
  template <class T, class A>
  bool subscribeEvent(bool (T::*function)(A*), T* object) {
    return subscribeEvent(A::EventID, Subscriber(function, object));
  }
  bool unsubscribeEvent(int id, const ISlotFunctor& slot);

  // Calls the event's subscribers in subscription order; each that handles it counts in
  // args.handled. Handlers may subscribe and unsubscribe while the event is being fired.
  void FireEvent(EventArgs& args);

  void setMutedState(bool muted) { muted_ = muted; }
  bool isMuted() const { return muted_; }

 private:
  struct Event {
    int id;
    std::u16string name;
    std::vector<std::shared_ptr<ISlotFunctor>> slots;
  };
  Event* find(int id);
  const Event* find(int id) const;

  std::vector<Event> events_;
  bool muted_ = false;
};

}  // namespace SOUI
