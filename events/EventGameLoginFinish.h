// The sign-in request's result: code 200 signed in (empty message), -1 failure.
#pragma once

#include "ResultEvent.h"

class EventGameLoginFinish : public CodeMessageEvent<EventGameLoginFinish> {
  RESULT_EVENT(EventGameLoginFinish, 10010003)

 protected:
  ~EventGameLoginFinish() override = default;
};

inline void FireEventGameLoginFinish(int code, const std::string& message) { FireCodeMessageEvent<EventGameLoginFinish>(code, message); }
