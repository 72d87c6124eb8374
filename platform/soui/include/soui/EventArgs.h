// Event arguments: a counted object with an event id and name, its sender, and the bubble-up
// flag that a handler clears when it has dealt with the event.
#pragma once

#include <string>

#include "IObjRef.h"
#include "SObject.h"

namespace SOUI {

class EventArgs : public TObjRefImpl<IObjRef>, public SObjectImpl<IObject> {
 public:
  explicit EventArgs(IObject* sender = nullptr);

  static LPCWSTR GetClassName() { return u"eventargs"; }
  BOOL IsClass(LPCWSTR className) const override { return StrCompare(className, GetClassName()) == 0; }
  LPCWSTR GetObjectClass() const override { return GetClassName(); }
  int GetObjectType() const override { return -1; }

  IObject* sender;
  int idFrom;
  std::u16string nameFrom;
  BOOL bubbleUp;
  UINT handled;

 protected:
  ~EventArgs() override = default;
};

// The usual shape of an event class: T names itself with SOUI_EVENT_NAME.
template <class T>
class TplEventArgs : public EventArgs {
 public:
  using EventArgs::EventArgs;
  int GetID() const override { return T::EventID; }
  LPCWSTR GetName() const override { return T::GetClassName(); }
  LPCWSTR GetObjectClass() const override { return T::GetClassName(); }
  BOOL IsClass(LPCWSTR className) const override {
    return StrCompare(className, T::GetClassName()) == 0 || EventArgs::IsClass(className);
  }

 protected:
  ~TplEventArgs() override = default;
};

#define SOUI_EVENT_NAME(id, name)                 \
 public:                                          \
  enum { EventID = (id) };                        \
  static LPCWSTR GetClassName() { return name; }

// An event that lives on the stack for one synchronous fire; nothing may keep a reference to it.
template <class T>
class SStackEvent : public T {
 public:
  using T::T;
  ~SStackEvent() override = default;
};

}  // namespace SOUI
