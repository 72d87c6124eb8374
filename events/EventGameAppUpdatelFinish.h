// The update request's result, with one of the codes below.
#pragma once

#include "ResultEvent.h"

enum UpdateCheckResult : int {
  kUpdateAvailable = 1,  // a newer version: url is its download address
  kNoUpdate = 0,
  kUpdateCheckFailed = -1,
};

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
