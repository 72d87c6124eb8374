// The web-engine stand-in: it shows no page. A view keeps the address it was given and counts
// its loads; page functions are bound process-wide, as the real engine binds them, and a test
// calls them as a view's page would through wkeRunPageFunction.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "wke/wke_types.h"

#define WKE_EXPORT extern "C" __attribute__((visibility("default")))

struct wkeWebViewImpl {
  std::u16string url;
  int loads = 0;
};

// The state of one page-function call: its view, its arguments and the texts handed out.
struct jsExecStateImpl {
  wkeWebView view;
  std::vector<std::u16string> values;  // jsValue n (n >= 1) is values[n - 1]
};

namespace {
constexpr jsValue kUndefined = 0;

struct Binding {
  jsNativeFunction function;
  unsigned argCount;
};

struct Engine {
  std::mutex mutex;
  bool initialised = false;
  std::map<std::string, Binding> bindings;
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}
}  // namespace

WKE_EXPORT void wkeInitializeEx(const wkeSettings*) {
  std::lock_guard lock(TheEngine().mutex);
  TheEngine().initialised = true;
}

WKE_EXPORT void jsBindFunction(const char* name, jsNativeFunction function, unsigned int argCount) {
  if (!name || !function) return;
  std::lock_guard lock(TheEngine().mutex);
  TheEngine().bindings[name] = Binding{function, argCount};
}

WKE_EXPORT jsValue jsUndefined() { return kUndefined; }

WKE_EXPORT int jsArgCount(jsExecState es) { return es ? static_cast<int>(es->values.size()) : 0; }

WKE_EXPORT jsValue jsArg(jsExecState es, int index) {
  if (!es || index < 0 || index >= static_cast<int>(es->values.size())) return kUndefined;
  return index + 1;
}

WKE_EXPORT const WCHAR* jsToStringW(jsExecState es, jsValue value) {
  static const char16_t kUndefinedText[] = u"undefined";
  if (!es || value < 1 || value > static_cast<jsValue>(es->values.size())) return kUndefinedText;
  return es->values[static_cast<size_t>(value - 1)].c_str();
}

WKE_EXPORT wkeWebView jsGetWebView(jsExecState es) { return es ? es->view : nullptr; }

WKE_EXPORT wkeWebView wkeCreateWebView() { return new wkeWebViewImpl; }

WKE_EXPORT void wkeDestroyWebView(wkeWebView view) { delete view; }

WKE_EXPORT void wkeLoadURLW(wkeWebView view, const WCHAR* url) {
  if (!view) return;
  view->url = url ? url : u"";
  ++view->loads;
}

WKE_EXPORT const WCHAR* wkeGetURLW(wkeWebView view) { return view ? view->url.c_str() : u""; }

WKE_EXPORT void wkeReload(wkeWebView view) {
  if (view) ++view->loads;
}

WKE_EXPORT int wkeGetLoadCount(wkeWebView view) { return view ? view->loads : 0; }

WKE_EXPORT BOOL wkeRunPageFunction(wkeWebView view, const char* name, const WCHAR* const* args, int argCount,
                                   jsValue* result) {
  Binding binding;
  {
    std::lock_guard lock(TheEngine().mutex);
    auto found = TheEngine().bindings.find(name ? name : "");
    if (found == TheEngine().bindings.end()) return FALSE;
    binding = found->second;
  }
  jsExecStateImpl state{view, {}};
  for (int i = 0; i < argCount; ++i) state.values.emplace_back(args[i] ? args[i] : u"");
  jsValue value = binding.function(&state);
  if (result) *result = value;
  return TRUE;
}
