#include "LoadingPlaceholder.h"
#include "StartupParts.h"

namespace {

class CLoadingPlaceholderWindow : public IStartupWindow {
 public:
  SOUI::SHostWnd& Host() override { return window_; }
  int GetResult() override { return window_.GetResult(); }

 private:
  CLoadingPlaceholder window_;
};

}  // namespace

std::unique_ptr<IStartupWindow> CreateLoadingWindow() { return std::make_unique<CLoadingPlaceholderWindow>(); }
