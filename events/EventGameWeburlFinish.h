// Registered by the API client with the code-and-message shape; nothing fires it.
#pragma once

#include "ResultEvent.h"

class EventGameWeburlFinish : public CodeMessageEvent<EventGameWeburlFinish> {
  RESULT_EVENT(EventGameWeburlFinish, 10010004)

 protected:
  ~EventGameWeburlFinish() override = default;
};
