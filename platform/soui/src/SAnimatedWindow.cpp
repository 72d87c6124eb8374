/*
 * Plays a multi-state skin as an animation. Each paint draws the current frame, and if the window
 * is playing on a host that is on screen, it starts a timer. Each tick advances the frame and
 * invalidates the window. The timer stops itself once the animation cannot be seen.
 */
#include "soui/SAnimatedWindow.h"

#include "soui/ISkinObj.h"
#include "soui/SApplication.h"
#include "soui/SHostWnd.h"
#include "soui/SMessageLoop.h"

namespace SOUI {
namespace {
constexpr int kDefaultIntervalMs = 80;

ISkinObj* SkinOf(const SWindow& window) {
  SApplication* app = SApplication::getSingletonPtr();
  std::u16string name = window.GetAttribute(u"skin");
  return app && !name.empty() ? app->GetUiDef().GetSkin(name) : nullptr;
}
}  // namespace

SAnimatedWindow::~SAnimatedWindow() { StopTimer(); }

void SAnimatedWindow::StopTimer() {
  if (timer_) SMessageLoop::ForCurrentThread().RemoveRealTimer(timer_);
  timer_ = 0;
}

void SAnimatedWindow::OnPaint(IRenderTarget* target) {
  ISkinObj* skin = SkinOf(*this);
  // Skins with fewer than two states have nothing to animate, so the window paints as a plain one.
  if (!skin || skin->GetStates() < 2) {
    SWindow::OnPaint(target);
    return;
  }
  // The modulo keeps the frame in range if the skin now has fewer states.
  skin->Draw(target, rect_, frame_ % skin->GetStates());
  SHostWnd* host = GetHostWnd();
  if (!timer_ && IsPlaying() && host && host->IsOnScreen()) {
    int interval = StrToInt(GetAttribute(u"interval"));
    // Intervals that are zero or negative use the 80 ms default.
    timer_ = SMessageLoop::ForCurrentThread().AddRealTimer(interval > 0 ? interval : kDefaultIntervalMs,
                                                           [this] { OnTimer(); });
  }
}

void SAnimatedWindow::OnTimer() {
  SHostWnd* host = GetHostWnd();
  ISkinObj* skin = SkinOf(*this);
  // Hidden, stopped or off the screen: the next paint starts it again.
  if (!skin || !IsPlaying() || !IsVisible(TRUE) || !host || !host->IsOnScreen()) {
    StopTimer();
    return;
  }
  // Example: with 4 states the frames go 0, 1, 2, 3, 0.
  frame_ = (frame_ + 1) % skin->GetStates();
  Invalidate();
}

}  // namespace SOUI
