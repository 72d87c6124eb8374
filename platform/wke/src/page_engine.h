// The engine that shows real pages, in a module of its own ("wke_webkit.so" beside the engine
// library) that the engine loads only when a display is reachable: WebKitGTK and GTK are
// loaded then and only then. Everything here runs on the thread that initialised the engine,
// the one that iterates GLib's main context.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace wke {

// What a view tells the engine library about its page.
class PageHost {
 public:
  virtual ~PageHost() = default;
  // The page called the bound function `name` with these texts.
  virtual void OnPageCall(const std::string& name, const std::vector<std::u16string>& args) = 0;
  // A page of this address is the one shown now (its scripts run from now on).
  virtual void OnCommitted(const std::u16string& url) = 0;
};

class PageView {
 public:
  virtual ~PageView() = default;
  // Anything but an http or https address leaves the view blank.
  virtual void Load(const std::u16string& url) = 0;
  virtual void Reload() = 0;
  // Shows the view inside the X window `window`, filling it, in the colour `background` (red in
  // the low byte) until its page paints.
  virtual void Embed(unsigned long window, unsigned int background) = 0;
  virtual void Resize(int width, int height) = 0;
};

class PageEngine {
 public:
  virtual ~PageEngine() = default;
  // The host outlives the view.
  virtual std::unique_ptr<PageView> CreateView(PageHost& host) = 0;
  // Defines the function `name` in every frame of every page of every view, made before or
  // after: in the pages shown now (their main frames) and in every page loaded from now on.
  virtual void Bind(const std::string& name) = 0;
};

}  // namespace wke

// The module's one entry point: the engine, or null when no display opens.
extern "C" wke::PageEngine* wkeOpenPageEngine();
typedef wke::PageEngine* (*wkeOpenPageEngineFn)();
