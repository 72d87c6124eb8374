/*
 * Binds the web engine's exported functions by name from a loaded module into one shared table
 * that Get returns. Bind fills every entry, each left null when the export or the module is
 * missing, and returns only the missing required names. The absent optional ones go unreported;
 * callers check them before each use.
 */
#include "soui/SWkeApi.h"

namespace SOUI {

SWkeApi& SWkeApi::Get() {
  static SWkeApi api;
  return api;
}

namespace {
template <class F>
void Resolve(HMODULE module, const char* name, F& function, std::vector<std::string>& missing) {
  // A null module leaves every function null and listed as missing.
  function = module ? reinterpret_cast<F>(GetProcAddress(module, name)) : nullptr;
  if (!function) missing.emplace_back(name);
}
}  // namespace

std::vector<std::string> SWkeApi::Bind(HMODULE module) {
  std::vector<std::string> missing;
  Resolve(module, "jsBindFunction", jsBindFunction, missing);
  Resolve(module, "jsArg", jsArg, missing);
  Resolve(module, "jsArgCount", jsArgCount, missing);
  Resolve(module, "jsToStringW", jsToStringW, missing);
  Resolve(module, "jsUndefined", jsUndefined, missing);
  Resolve(module, "jsGetWebView", jsGetWebView, missing);
  Resolve(module, "wkeCreateWebView", wkeCreateWebView, missing);
  Resolve(module, "wkeDestroyWebView", wkeDestroyWebView, missing);
  Resolve(module, "wkeLoadURLW", wkeLoadURLW, missing);
  Resolve(module, "wkeGetURLW", wkeGetURLW, missing);
  Resolve(module, "wkeReload", wkeReload, missing);
  // The missing optional names are collected and then dropped.
  std::vector<std::string> optional;
  Resolve(module, "wkeSetNativeParent", wkeSetNativeParent, optional);
  Resolve(module, "wkeResize", wkeResize, optional);
  Resolve(module, "wkeRunPageFunction", wkeRunPageFunction, optional);
  return missing;
}

}  // namespace SOUI
