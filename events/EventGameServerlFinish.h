// The server request's result, with one of the codes below. It has no fire function of its own:
// the request fires it with FireCodeMessageEvent.
#pragma once

#include "ResultEvent.h"

enum ServerLookupResult : int {
  kServerFound = 0,
  kServerLookupFailed = -1,
};

class EventGameServerlFinish : public CodeMessageEvent<EventGameServerlFinish> {
  RESULT_EVENT(EventGameServerlFinish, 10010006)

 protected:
  ~EventGameServerlFinish() override = default;
};
