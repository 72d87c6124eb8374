// The session socket's state: code 0 connecting, 1 opened, 2 closed, 3 terminated, 4 server
// message, 5 remote stop.
#pragma once

#include "ResultEvent.h"

namespace AccWs {

class EventlOlineAccFinish : public SOUI::TplEventArgs<EventlOlineAccFinish> {
  RESULT_EVENT(EventlOlineAccFinish, 10021001)

 public:
  int code = 0;

 protected:
  ~EventlOlineAccFinish() override = default;
};

inline void FireEventlOlineAccFinish(int code) {
  auto* event = new EventlOlineAccFinish;
  event->code = code;
  FireResultEvent(event);
}

}  // namespace AccWs
