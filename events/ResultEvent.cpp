/*
 * Registers and fires result events through the notify centre singleton, when one exists.
 */
#include "ResultEvent.h"

bool RegisterResultEvent(int id, const char16_t* name) {
  SOUI::SNotifyCenter* center = SOUI::SNotifyCenter::getSingletonPtr();
  return center && center->addEvent(id, name);
}

void FireResultEvent(SOUI::EventArgs* event) {
  if (SOUI::SNotifyCenter* center = SOUI::SNotifyCenter::getSingletonPtr()) center->FireEventAsync(event);
  // Drops the creator's reference whether or not a centre fired it.
  event->Release();
}
