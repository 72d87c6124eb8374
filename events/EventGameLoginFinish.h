// The sign-in request's result, with one of the codes below.
#pragma once

#include "ResultEvent.h"

enum SignInResult : int {
  kSignedIn = 200,  // with an empty message
  kSignInFailed = -1,
};

class EventGameLoginFinish : public CodeMessageEvent<EventGameLoginFinish> {
  RESULT_EVENT(EventGameLoginFinish, 10010003)

 protected:
  ~EventGameLoginFinish() override = default;
};

inline void FireEventGameLoginFinish(int code, const std::string& message) { FireCodeMessageEvent<EventGameLoginFinish>(code, message); }
