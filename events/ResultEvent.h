// What every result event shares. Work that leaves the UI thread reports back only through
// these: the finishing thread creates the event, fills its fields and fires it through the
// notify centre, which delivers it later on the UI thread.
//
// An event's name text is the letter L, a double quote, "on_", two double quotes, the class
// name and a closing double quote, quotes included: L"on_""EventGameLoginFinish". The one text
// serves as class name, event name and registered name.
#pragma once

#include <string>

#include "soui/EventArgs.h"
#include "soui/SNotifyCenter.h"

#define RESULT_EVENT_NAME_TEXT(cls) u"L\"on_\"\"" #cls "\""
// Inside a result event class: its id and its name text.
#define RESULT_EVENT(cls, id) SOUI_EVENT_NAME(id, RESULT_EVENT_NAME_TEXT(cls))

// Registers the id under the name text with the notify centre; the first registration of an
// id stands. False when no notify centre exists or the id was registered before.
bool RegisterResultEvent(int id, const char16_t* name);
template <class Event>
bool RegisterResultEvent() {
  return RegisterResultEvent(Event::EventID, Event::GetClassName());
}

// Hands a freshly made event (count 1) to the notify centre's asynchronous fire and drops the
// caller's reference; the event is not to be touched afterwards. Any thread. Without a notify
// centre the event is simply destroyed.
void FireResultEvent(SOUI::EventArgs* event);

// For a window's event map: hands the delivered event to `handler` when its class is `Event`,
// confirmed by the class test before any field is read (an id alone does not say so), then
// clears its bubble-up flag, so no event map after this one sees it. False, and nothing
// touched, for an event of another class. UI thread.
template <class Event, class Window>
bool HandleResultEvent(SOUI::EventArgs* args, Window* window, void (Window::*handler)(Event*)) {
  auto* event = SOUI::sobj_cast<Event>(args);
  if (!event) return false;
  (window->*handler)(event);
  event->bubbleUp = FALSE;
  return true;
}

// The shape of most result events: a code and a UTF-8 message.
template <class Event>
class CodeMessageEvent : public SOUI::TplEventArgs<Event> {
 public:
  int code = 0;
  std::string message;

 protected:
  ~CodeMessageEvent() override = default;
};

template <class Event>
void FireCodeMessageEvent(int code, const std::string& message) {
  auto* event = new Event;
  event->code = code;
  event->message = message;
  FireResultEvent(event);
}
