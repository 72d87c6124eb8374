// Registered by the API client with the code-and-message shape; nothing fires it.
#pragma once

#include "ResultEvent.h"

class EventGamelistFinish : public CodeMessageEvent<EventGamelistFinish> {
  RESULT_EVENT(EventGamelistFinish, 10010002)

 protected:
  ~EventGamelistFinish() override = default;
};
