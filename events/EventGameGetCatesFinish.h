// The catalogue load's result: code 200 catalogue ready, -1 failure.
#pragma once

#include "ResultEvent.h"

class EventGameGetCatesFinish : public CodeMessageEvent<EventGameGetCatesFinish> {
  RESULT_EVENT(EventGameGetCatesFinish, 10010008)

 protected:
  ~EventGameGetCatesFinish() override = default;
};

inline void FireEventGameGetCatesFinish(int code, const std::string& message) { FireCodeMessageEvent<EventGameGetCatesFinish>(code, message); }
