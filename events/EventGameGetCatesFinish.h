// The catalogue load's result, with one of the codes below.
#pragma once

#include "ResultEvent.h"

enum CatalogueResult : int {
  kCatalogueReady = 200,
  kCatalogueFailed = -1,
};

class EventGameGetCatesFinish : public CodeMessageEvent<EventGameGetCatesFinish> {
  RESULT_EVENT(EventGameGetCatesFinish, 10010008)

 protected:
  ~EventGameGetCatesFinish() override = default;
};

inline void FireEventGameGetCatesFinish(int code, const std::string& message) { FireCodeMessageEvent<EventGameGetCatesFinish>(code, message); }
