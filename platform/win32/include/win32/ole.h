// COM's and OLE's per-thread initialisation. Nothing on this system needs COM or OLE (no drag
// and drop, no clipboard formats, no components), so the calls keep the count that Windows
// keeps (OleInitialize initialises COM as well) and do nothing else. And GUIDs.
#pragma once

#include "types.h"

#ifndef E_INVALIDARG
#define E_INVALIDARG static_cast<HRESULT>(0x80070057u)
#endif

// S_OK for the thread's first call, S_FALSE for each later one; `reserved` must be null.
HRESULT OleInitialize(LPVOID reserved);
// Balances one OleInitialize of the calling thread.
void OleUninitialize();

// As OleInitialize, without OLE: S_OK first, S_FALSE after.
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();
// A random (version 4) GUID from the system's random source; E_FAIL when it cannot be read.
HRESULT CoCreateGuid(GUID* guid);
