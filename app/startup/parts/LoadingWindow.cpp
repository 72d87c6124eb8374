/*
 * Wraps a CTransitions window as a start-up window: Host exposes it, GetResult passes on that
 * window's own result, and CreateLoadingWindow makes one on the heap.
 */
#include "CTransitions.h"
#include "StartupParts.h"

namespace {

class CLoadingWindowPart : public IStartupWindow {
 public:
  SOUI::SHostWnd& Host() override { return m_window; }
  int GetResult() override { return m_window.GetResult(); }

 private:
  CTransitions m_window;
};

}  // namespace

std::unique_ptr<IStartupWindow> CreateLoadingWindow() { return std::make_unique<CLoadingWindowPart>(); }
