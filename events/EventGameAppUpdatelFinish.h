// The update request's result: code 1 newer version (url is then its download address), 0 none,
// -1 failure.
#pragma once

#include "ResultEvent.h"

class EventGameAppUpdatelFinish : public CodeMessageEvent<EventGameAppUpdatelFinish> {
  RESULT_EVENT(EventGameAppUpdatelFinish, 10010007)

 public:
  std::string url;
  int force = 0;

 protected:
  ~EventGameAppUpdatelFinish() override = default;
};

inline void FireEventGameAppUpdatelFinish(int code, const std::string& message, const std::string& url, int force) {
  auto* event = new EventGameAppUpdatelFinish;
  event->code = code;
  event->message = message;
  event->url = url;
  event->force = force;
  FireResultEvent(event);
}
