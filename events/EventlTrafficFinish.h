// The traffic socket's figures, three display texts and no code.
#pragma once

#include "ResultEvent.h"

// Carries the traffic socket's three display texts to the UI thread, with no code field.
class EventlTrafficFinish : public SOUI::TplEventArgs<EventlTrafficFinish> {
  RESULT_EVENT(EventlTrafficFinish, 10021000)

 public:
  std::string up;
  std::string down;
  std::string ms;

 protected:
  ~EventlTrafficFinish() override = default;
};

// The event starts with one reference, which FireResultEvent takes over, so the caller must not
// touch it afterwards.
inline void FireEventlTrafficFinish(const std::string& up, const std::string& down, const std::string& ms) {
  auto* event = new EventlTrafficFinish;
  event->up = up;
  event->down = down;
  event->ms = ms;
  FireResultEvent(event);
}
