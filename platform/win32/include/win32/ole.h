// OLE's per-thread initialisation. Nothing on this system needs OLE (no drag and drop, no
// clipboard formats), so the calls keep the count that Windows keeps and do nothing else.
#pragma once

#include "types.h"

#ifndef E_INVALIDARG
#define E_INVALIDARG static_cast<HRESULT>(0x80070057u)
#endif

// S_OK for the thread's first call, S_FALSE for each later one; `reserved` must be null.
HRESULT OleInitialize(LPVOID reserved);
// Balances one OleInitialize of the calling thread.
void OleUninitialize();
