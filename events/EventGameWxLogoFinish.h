// The avatar request's result: the loaded bitmap, or none when loading failed; the code is
// always 0.
#pragma once

#include "ResultEvent.h"
#include "soui/IBitmap.h"

class EventGameWxLogoFinish : public SOUI::TplEventArgs<EventGameWxLogoFinish> {
  RESULT_EVENT(EventGameWxLogoFinish, 10010009)

 public:
  int code = 0;
  // One reference that the event carries but does not release: the handler that takes the
  // image releases it after use.
  SOUI::IBitmap* image = nullptr;

 protected:
  ~EventGameWxLogoFinish() override = default;
};

// Hands the caller's reference to image (or none) on to the event.
inline void FireEventGameWxLogoFinish(SOUI::IBitmap* image) {
  auto* event = new EventGameWxLogoFinish;
  event->image = image;
  FireResultEvent(event);
}
