// The web engine behind the kit's web views. On a display it shows real pages through the
// page module (WebKitGTK, loaded only then, and only once the first view is made: starting
// GTK and WebKit takes long, and start-up initialises the engine before its single-instance
// check and its first window); headless, or with PARVO_WEB_PAGES=0, it is a stand-in that
// shows nothing: a view keeps the address it was given and counts its loads.
// Page functions are bound process-wide either way, and tests and automation call them as a
// view's page would through wkeRunPageFunction.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "page_engine.h"
#include "wke/wke_types.h"

#define WKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr jsValue kUndefined = 0;
constexpr char kPageModule[] = "wke_webkit.so";

struct Binding {
  jsNativeFunction function;
  unsigned argCount;
};

struct Engine {
  std::mutex mutex;
  bool initialised = false;
  std::map<std::string, Binding> bindings;
  // The page module's engine, opened at the first view on the thread that makes the views.
  bool pagesTried = false;
  wke::PageEngine* pages = nullptr;
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

// The page module beside this library, when a display is named and pages are not turned off.
wke::PageEngine* OpenPages() {
  const char* display = std::getenv("DISPLAY");
  const char* pages = std::getenv("PARVO_WEB_PAGES");
  if (!display || !*display || (pages && std::strcmp(pages, "0") == 0)) return nullptr;
  Dl_info self{};
  if (!dladdr(reinterpret_cast<void*>(&TheEngine), &self) || !self.dli_fname) return nullptr;
  std::string path = self.dli_fname;
  path = path.substr(0, path.find_last_of('/') + 1) + kPageModule;
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return nullptr;
  auto open = reinterpret_cast<wkeOpenPageEngineFn>(dlsym(module, "wkeOpenPageEngine"));
  return open ? open() : nullptr;
}

// The pages of an initialised engine, opened on first use with every function bound so far.
wke::PageEngine* Pages() {
  Engine& engine = TheEngine();
  std::vector<std::string> bound;
  {
    std::lock_guard lock(engine.mutex);
    if (!engine.initialised || engine.pagesTried) return engine.pages;
    engine.pagesTried = true;
    for (const auto& [name, binding] : engine.bindings) bound.push_back(name);
  }
  engine.pages = OpenPages();
  if (engine.pages)
    for (const std::string& name : bound) engine.pages->Bind(name);
  return engine.pages;
}

jsValue RunBinding(wkeWebView view, const std::string& name, std::vector<std::u16string> args, bool& found);
}  // namespace

struct wkeWebViewImpl : wke::PageHost {
  // The address asked for; with pages, the address of the page shown, whose scripts call the
  // bound functions (empty until the first one is shown).
  std::u16string url;
  int loads = 0;
  std::unique_ptr<wke::PageView> page;  // null for the stand-in

  void OnPageCall(const std::string& name, const std::vector<std::u16string>& args) override {
    bool found = false;
    RunBinding(this, name, args, found);
  }
  void OnCommitted(const std::u16string& shown) override { url = shown; }
};

// The state of one page-function call: its view, its arguments and the texts handed out.
struct jsExecStateImpl {
  wkeWebView view;
  std::vector<std::u16string> values;  // jsValue n (n >= 1) is values[n - 1]
};

namespace {
jsValue RunBinding(wkeWebView view, const std::string& name, std::vector<std::u16string> args, bool& found) {
  Binding binding;
  {
    std::lock_guard lock(TheEngine().mutex);
    auto bound = TheEngine().bindings.find(name);
    found = bound != TheEngine().bindings.end();
    if (!found) return kUndefined;
    binding = bound->second;
  }
  jsExecStateImpl state{view, std::move(args)};
  return binding.function(&state);
}
}  // namespace

WKE_EXPORT void wkeInitializeEx(const wkeSettings*) {
  std::lock_guard lock(TheEngine().mutex);
  TheEngine().initialised = true;
}

WKE_EXPORT void jsBindFunction(const char* name, jsNativeFunction function, unsigned int argCount) {
  if (!name || !function) return;
  {
    std::lock_guard lock(TheEngine().mutex);
    TheEngine().bindings[name] = Binding{function, argCount};
  }
  if (TheEngine().pages) TheEngine().pages->Bind(name);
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

WKE_EXPORT wkeWebView wkeCreateWebView() {
  auto* view = new wkeWebViewImpl;
  if (wke::PageEngine* pages = Pages()) view->page = pages->CreateView(*view);
  return view;
}

WKE_EXPORT void wkeDestroyWebView(wkeWebView view) { delete view; }

WKE_EXPORT void wkeLoadURLW(wkeWebView view, const WCHAR* url) {
  if (!view) return;
  ++view->loads;
  if (view->page) view->page->Load(url ? url : u"");
  else view->url = url ? url : u"";
}

WKE_EXPORT const WCHAR* wkeGetURLW(wkeWebView view) { return view ? view->url.c_str() : u""; }

WKE_EXPORT void wkeReload(wkeWebView view) {
  if (!view) return;
  ++view->loads;
  if (view->page) view->page->Reload();
}

WKE_EXPORT BOOL wkeSetNativeParent(wkeWebView view, unsigned long window, DWORD background) {
  if (!view || !view->page || !window) return FALSE;
  view->page->Embed(window, background);
  return TRUE;
}

WKE_EXPORT void wkeResize(wkeWebView view, int width, int height) {
  if (view && view->page) view->page->Resize(width, height);
}

WKE_EXPORT int wkeGetLoadCount(wkeWebView view) { return view ? view->loads : 0; }

WKE_EXPORT BOOL wkeRunPageFunction(wkeWebView view, const char* name, const WCHAR* const* args, int argCount,
                                   jsValue* result) {
  std::vector<std::u16string> values;
  for (int i = 0; i < argCount; ++i) values.emplace_back(args[i] ? args[i] : u"");
  bool found = false;
  jsValue value = RunBinding(view, name ? name : "", std::move(values), found);
  if (!found) return FALSE;
  if (result) *result = value;
  return TRUE;
}
