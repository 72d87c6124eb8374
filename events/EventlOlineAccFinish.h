// The session socket's state, with one of the codes below.
#pragma once

#include "ResultEvent.h"

// The kinds of the acceleration reports the windows send on the session socket.
enum AccReportKind : int {
  kReportStarted = 2,
  kReportStopped = 3,
  kReportRunning = 4,
};

namespace AccWs {

enum SessionSocketState : int {
  kSocketConnecting = 0,
  kSocketOpened = 1,
  kSocketClosed = 2,
  kSocketTerminated = 3,
  kSocketServerMessage = 4,
  kSocketRemoteStop = 5,
};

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
