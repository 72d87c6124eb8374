#pragma once

#include "HandleHolder.h"

// An unnamed event, created not signalled; auto-reset unless asked otherwise.
class EventHolder : public HandleHolder {
 public:
  explicit EventHolder(bool manualReset = false)
      : HandleHolder(CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr)) {}
};
