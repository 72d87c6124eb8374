// The web engine's C interface as the program and the window kit call it. The engine is a shared
// object loaded at run time ("node_v8_4_8.dll"); its entry points are looked up by these names.
#pragma once

#include <windows.h>

extern "C" {

typedef struct wkeWebViewImpl* wkeWebView;
typedef struct jsExecStateImpl* jsExecState;
typedef long long jsValue;
typedef jsValue (*jsNativeFunction)(jsExecState es);

typedef struct {
  int mask;
  const char* proxy;
} wkeSettings;

typedef void (*wkeInitializeExFn)(const wkeSettings* settings);
typedef void (*jsBindFunctionFn)(const char* name, jsNativeFunction function, unsigned int argCount);
typedef jsValue (*jsArgFn)(jsExecState es, int index);
typedef int (*jsArgCountFn)(jsExecState es);
typedef const WCHAR* (*jsToStringWFn)(jsExecState es, jsValue value);
typedef jsValue (*jsUndefinedFn)();
typedef wkeWebView (*jsGetWebViewFn)(jsExecState es);
typedef wkeWebView (*wkeCreateWebViewFn)();
typedef void (*wkeDestroyWebViewFn)(wkeWebView view);
typedef void (*wkeLoadURLWFn)(wkeWebView view, const WCHAR* url);
typedef const WCHAR* (*wkeGetURLWFn)(wkeWebView view);
typedef void (*wkeReloadFn)(wkeWebView view);
// Shows the view's pages inside the native window `window` (an X window id), filling it; the
// window's owner maps and sizes the engine's window inside it as it appears. Until its page
// first paints, the view shows `background` (a COLORREF: red in the low byte), as the window
// it sits in does. FALSE when the engine shows no pages (headless): the caller draws the view
// itself.
typedef BOOL (*wkeSetNativeParentFn)(wkeWebView view, unsigned long window, DWORD background);
// The size of the native view, in pixels.
typedef void (*wkeResizeFn)(wkeWebView view, int width, int height);

// The stand-in's hook for tests and automation: runs the page function `name` as the page shown
// by `view` calls it, with text arguments. False when no function of that name is bound; the
// function's result is stored in `result` (which may be null).
typedef BOOL (*wkeRunPageFunctionFn)(wkeWebView view, const char* name, const WCHAR* const* args, int argCount,
                                     jsValue* result);
// How often the view's page was loaded or reloaded (the stand-in shows no page).
typedef int (*wkeGetLoadCountFn)(wkeWebView view);
}
