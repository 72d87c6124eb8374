// The server request's result: code 0 server found, -1 failure. The request builds the event itself and fires it with FireResultEvent.
#pragma once

#include "ResultEvent.h"

class EventGameServerlFinish : public CodeMessageEvent<EventGameServerlFinish> {
  RESULT_EVENT(EventGameServerlFinish, 10010006)

 protected:
  ~EventGameServerlFinish() override = default;
};
