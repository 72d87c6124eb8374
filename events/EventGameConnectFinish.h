// The acceleration session's result, with one of the codes below.
#pragma once

#include "ResultEvent.h"

enum SessionResult : int {
  kSessionConnected = 0,
  kSessionFailed = 1,
  kSessionDisconnected = 3,
};

class EventGameConnectFinish : public CodeMessageEvent<EventGameConnectFinish> {
  RESULT_EVENT(EventGameConnectFinish, 10100009)

 protected:
  ~EventGameConnectFinish() override = default;
};

inline void FireEventGameConnectFinish(int code, const std::string& message) { FireCodeMessageEvent<EventGameConnectFinish>(code, message); }
