// The stand-in's one thread: epoll over its sockets, timers, and SIGTERM/SIGINT as the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "control/WaitableLog.h"

namespace kestrixd {

class EventLoop : public control::WaitClock {
 public:
  using Handler = std::function<void(std::uint32_t events)>;

  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  bool Ok() const { return epoll_ >= 0 && signals_ >= 0; }
  bool Watch(int fd, Handler handler);
  void Forget(int fd);
  TimerId After(std::chrono::milliseconds delay, std::function<void()> action) override;
  void Cancel(TimerId timer) override;
  // Runs until SIGTERM or SIGINT arrives or Stop is called.
  void Run();
  void Stop() { running_ = false; }

 private:
  using Clock = std::chrono::steady_clock;
  int NextTimeout() const;
  void RunDueTimers();

  int epoll_;
  int signals_;
  bool running_ = false;
  std::map<int, std::shared_ptr<Handler>> handlers_;
  std::map<std::pair<Clock::time_point, TimerId>, std::function<void()>> timers_;
  std::map<TimerId, Clock::time_point> timerDeadlines_;
  TimerId nextTimer_ = 1;
};

}  // namespace kestrixd
