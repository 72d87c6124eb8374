// A decoded image, shared by reference count between the records, the adapters and the views.
#pragma once

#include <windows.h>

#include "IObjRef.h"

namespace SOUI {

struct IBitmap : IObjRef {
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Rows of Width() pixels, 4 bytes each in the order red, green, blue, alpha (not premultiplied).
  virtual const BYTE* GetPixelBits() const = 0;
};

}  // namespace SOUI
