// Delivering result events to a window under test as the notify centre does, and what shows
// whether the window took one: an event of a class of its own under a window's id, and the
// event map of a window opened after it.
#pragma once

#include <string>

#include "ResultEvent.h"
#include "soui/SNotifyCenter.h"

namespace uitest {

// An event of a class of its own under an id the windows handle, with the fields they read.
template <int Id>
class Impostor : public CodeMessageEvent<Impostor<Id>> {
  RESULT_EVENT(Impostor, Id)

 protected:
  ~Impostor() override = default;
};

// The event map of a window opened after the one under test: what the notify centre hands on.
class LaterWindow : public SOUI::TAutoEventMapReg<LaterWindow> {
 public:
  BOOL HandleEvent(SOUI::EventArgs*) {
    ++seen;
    return FALSE;
  }
  int seen = 0;
};

template <class Event>
Event* MakeResult(int code, const std::string& message = "") {
  auto* event = new Event;
  event->code = code;
  event->message = message;
  return event;
}

// Delivers the event as the notify centre does on the UI thread, and drops it; true when it went
// on past the window under test to the later one.
inline bool Deliver(SOUI::EventArgs* event, LaterWindow& later) {
  int before = later.seen;
  SOUI::SNotifyCenter::getSingleton().FireEventSync(event);
  event->Release();
  return later.seen > before;
}

}  // namespace uitest
