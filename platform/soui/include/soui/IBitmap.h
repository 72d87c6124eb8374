// A decoded image, shared by reference count between the records, the adapters and the views.
#pragma once

#include "IObjRef.h"

namespace SOUI {

struct IBitmap : IObjRef {
  virtual int Width() const = 0;
  virtual int Height() const = 0;
};

}  // namespace SOUI
