#include "SGLibSource.h"

#include <glib.h>

#include <vector>

namespace SOUI::glibsource {
namespace {

// One iteration of the context split around the loop's poll: prepare and query before it,
// check and dispatch after it.
class ContextSource : public SMessageLoop::WaitSource {
 public:
  explicit ContextSource(GMainContext* context) : context_(context) { g_main_context_acquire(context_); }

  void Prepare(std::vector<pollfd>& fds, int& timeoutMs) override {
    if (g_main_context_prepare(context_, &priority_)) timeoutMs = 0;
    int timeout = -1;
    int count;
    while ((count = g_main_context_query(context_, priority_, &timeout, polled_.data(),
                                         static_cast<int>(polled_.size()))) > static_cast<int>(polled_.size()))
      polled_.resize(static_cast<size_t>(count));
    polled_.resize(static_cast<size_t>(count));
    if (timeout >= 0 && (timeoutMs < 0 || timeout < timeoutMs)) timeoutMs = timeout;
    // GPollFD is laid out as struct pollfd, which GLib itself relies on where it polls.
    for (const GPollFD& fd : polled_) fds.push_back(pollfd{fd.fd, static_cast<short>(fd.events), 0});
  }

  void Dispatch(const pollfd* fds, size_t count) override {
    for (size_t i = 0; i < count && i < polled_.size(); ++i) polled_[i].revents = static_cast<gushort>(fds[i].revents);
    // Dispatching can run a nested loop (a page function opening a box): it prepares anew, so
    // the descriptors taken here are this iteration's alone.
    std::vector<GPollFD> polled = polled_;
    if (g_main_context_check(context_, priority_, polled.data(), static_cast<int>(polled.size())))
      g_main_context_dispatch(context_);
  }

 private:
  GMainContext* context_;
  int priority_ = 0;
  std::vector<GPollFD> polled_;
};

}  // namespace

void Attach(SMessageLoop& loop) {
  thread_local ContextSource* source = nullptr;
  if (source) return;
  source = new ContextSource(g_main_context_default());  // the thread's for the rest of the run
  loop.AddWaitSource(source);
}

}  // namespace SOUI::glibsource
