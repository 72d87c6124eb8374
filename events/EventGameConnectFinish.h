// The acceleration session's result: code 0 connected, 1 failed, 3 disconnected.
#pragma once

#include "ResultEvent.h"

class EventGameConnectFinish : public CodeMessageEvent<EventGameConnectFinish> {
  RESULT_EVENT(EventGameConnectFinish, 10100009)

 protected:
  ~EventGameConnectFinish() override = default;
};

inline void FireEventGameConnectFinish(int code, const std::string& message) { FireCodeMessageEvent<EventGameConnectFinish>(code, message); }
