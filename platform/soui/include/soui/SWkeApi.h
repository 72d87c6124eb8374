// The web engine's entry points, looked up by name in the engine library that start-up loads
// ("node_v8_4_8.dll"). The functions below forward to them, so the program calls the engine as
// it would call the library directly; while an entry point is missing they do nothing.
#pragma once

#include <string>
#include <vector>

#include <wke/wke_types.h>

namespace SOUI {

struct SWkeApi {
  static SWkeApi& Get();
  // Looks every entry point of the web view up; the names of those the module lacks.
  std::vector<std::string> Bind(HMODULE module);

  jsBindFunctionFn jsBindFunction = nullptr;
  jsArgFn jsArg = nullptr;
  jsArgCountFn jsArgCount = nullptr;
  jsToStringWFn jsToStringW = nullptr;
  jsUndefinedFn jsUndefined = nullptr;
  jsGetWebViewFn jsGetWebView = nullptr;
  wkeCreateWebViewFn wkeCreateWebView = nullptr;
  wkeDestroyWebViewFn wkeDestroyWebView = nullptr;
  wkeLoadURLWFn wkeLoadURLW = nullptr;
  wkeGetURLWFn wkeGetURLW = nullptr;
  wkeReloadFn wkeReload = nullptr;
  // How the view is shown inside a window of the kit; an engine without them shows no pages.
  wkeSetNativeParentFn wkeSetNativeParent = nullptr;
  wkeResizeFn wkeResize = nullptr;
  // The stand-in engine's hook through which automation calls a page function as a view's page
  // would; not part of the engine proper, so a module without it is still complete.
  wkeRunPageFunctionFn wkeRunPageFunction = nullptr;
};

}  // namespace SOUI

inline void jsBindFunction(const char* name, jsNativeFunction function, unsigned int argCount) {
  if (auto f = SOUI::SWkeApi::Get().jsBindFunction) f(name, function, argCount);
}
inline jsValue jsArg(jsExecState es, int index) {
  auto f = SOUI::SWkeApi::Get().jsArg;
  return f ? f(es, index) : 0;
}
inline int jsArgCount(jsExecState es) {
  auto f = SOUI::SWkeApi::Get().jsArgCount;
  return f ? f(es) : 0;
}
inline const WCHAR* jsToStringW(jsExecState es, jsValue value) {
  auto f = SOUI::SWkeApi::Get().jsToStringW;
  return f ? f(es, value) : u"";
}
inline jsValue jsUndefined() {
  auto f = SOUI::SWkeApi::Get().jsUndefined;
  return f ? f() : 0;
}
inline wkeWebView jsGetWebView(jsExecState es) {
  auto f = SOUI::SWkeApi::Get().jsGetWebView;
  return f ? f(es) : nullptr;
}
inline void wkeReload(wkeWebView view) {
  if (auto f = SOUI::SWkeApi::Get().wkeReload) f(view);
}
inline const WCHAR* wkeGetURLW(wkeWebView view) {
  auto f = SOUI::SWkeApi::Get().wkeGetURLW;
  return f ? f(view) : u"";
}
