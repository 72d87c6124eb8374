#include "win32/ole.h"

namespace {
thread_local unsigned t_oleInitCount = 0;
}

HRESULT OleInitialize(LPVOID reserved) {
  if (reserved) return E_INVALIDARG;
  return t_oleInitCount++ == 0 ? S_OK : S_FALSE;
}

void OleUninitialize() {
  if (t_oleInitCount > 0) --t_oleInitCount;
}
