/*
 * Runs a single-threaded epoll loop. Descriptors given to Watch have their handler called on input
 * or a peer hang-up, timers run in deadline order after each wait, and SIGTERM or SIGINT read from
 * a signalfd clears the running flag. Timers sit in two maps: one keyed by deadline and id for
 * firing, and one from id to deadline so that Cancel can find the entry.
 */
#include "event_loop.h"

#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace kestrixd {

EventLoop::EventLoop() : epoll_(epoll_create1(EPOLL_CLOEXEC)), signals_(-1) {
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  // The signals are blocked so that they arrive only through the signalfd and do not end the
  // process.
  sigprocmask(SIG_BLOCK, &ending, nullptr);
  signals_ = signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);
  // With SIGPIPE ignored, writing to a closed socket returns an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  if (signals_ >= 0) Watch(signals_, [this](std::uint32_t) { running_ = false; });
}

EventLoop::~EventLoop() {
  if (signals_ >= 0) close(signals_);
  if (epoll_ >= 0) close(epoll_);
}

bool EventLoop::Watch(int fd, Handler handler) {
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = fd;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) return false;
  handlers_[fd] = std::make_shared<Handler>(std::move(handler));
  return true;
}

void EventLoop::Forget(int fd) {
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  handlers_.erase(fd);
}

EventLoop::TimerId EventLoop::After(std::chrono::milliseconds delay, std::function<void()> action) {
  TimerId id = nextTimer_++;
  auto deadline = Clock::now() + delay;
  // Putting the id in the key keeps timers with equal deadlines distinct, and they fire in the
  // order After was called.
  timers_.emplace(std::make_pair(deadline, id), std::move(action));
  timerDeadlines_.emplace(id, deadline);
  return id;
}

void EventLoop::Cancel(TimerId timer) {
  auto found = timerDeadlines_.find(timer);
  if (found == timerDeadlines_.end()) return;
  timers_.erase({found->second, timer});
  timerDeadlines_.erase(found);
}

int EventLoop::NextTimeout() const {
  if (timers_.empty()) return -1;
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(timers_.begin()->first.first - Clock::now());
  // duration_cast truncates, so 2.6 ms left gives 2; adding 1 waits 3 ms, so the wait does not end
  // just before the deadline and spin.
  return wait.count() < 0 ? 0 : static_cast<int>(wait.count()) + 1;
}

void EventLoop::RunDueTimers() {
  auto now = Clock::now();
  while (!timers_.empty() && timers_.begin()->first.first <= now) {
    // The entry is moved out and erased before the action runs, so the action can add or cancel
    // timers freely.
    auto action = std::move(timers_.begin()->second);
    timerDeadlines_.erase(timers_.begin()->first.second);
    timers_.erase(timers_.begin());
    action();
  }
}

void EventLoop::Run() {
  running_ = true;
  epoll_event events[32];
  while (running_) {
    int count = epoll_wait(epoll_, events, 32, NextTimeout());
    // On EINTR the count is negative, so the loop skips dispatch and still runs due timers.
    if (count < 0 && errno != EINTR) break;
    for (int i = 0; i < count && running_; ++i) {
      // A handler may forget its own or another descriptor; look each one up again.
      auto found = handlers_.find(events[i].data.fd);
      if (found == handlers_.end()) continue;
      // Holding a copy of the shared_ptr keeps the handler alive even if it forgets its own
      // descriptor.
      auto handler = found->second;
      (*handler)(events[i].events);
    }
    RunDueTimers();
  }
}

}  // namespace kestrixd
