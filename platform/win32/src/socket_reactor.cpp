#include "socket_reactor.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "completion_port.h"
#include "win32/thread_priority.h"

namespace win32 {
namespace {

// How often the thread looks whether a port's threads have stayed away. A port's readiness
// waits at most about twice this long for a thread while none comes.
constexpr auto kLookInterval = std::chrono::milliseconds(20);

std::uint64_t TagOf(size_t index) { return 2 * index + 3; }
size_t IndexOf(std::uint64_t tag) { return static_cast<size_t>((tag - 3) / 2); }

}  // namespace

SocketReactor& SocketReactor::Instance() {
  static SocketReactor* reactor = new SocketReactor;  // runs until the process ends
  return *reactor;
}

SocketReactor::SocketReactor() {
  if (sockets_.Valid()) StartNormalThread([this] { Run(); }).detach();
}

bool SocketReactor::Watch(int fd, HANDLE handle) { return sockets_.Watch(fd, handle); }

void SocketReactor::AddPort(std::weak_ptr<CompletionPort> port, std::shared_ptr<ReadinessSet> readiness) {
  {
    std::lock_guard lock(addedMutex_);
    added_.push_back({std::move(port), std::move(readiness), false});
  }
  sockets_.Interrupt();  // it starts looking at the port
}

void SocketReactor::TakeAddedPorts() {
  std::vector<PortEntry> added;
  {
    std::lock_guard lock(addedMutex_);
    added.swap(added_);
  }
  for (auto& entry : added) {
    auto freed = std::find_if(ports_.begin(), ports_.end(), [](const PortEntry& e) { return !e.readiness; });
    if (freed != ports_.end())
      *freed = std::move(entry);
    else
      ports_.push_back(std::move(entry));
  }
}

void SocketReactor::Run() {
  auto nextLook = std::chrono::steady_clock::now() + kLookInterval;
  for (;;) {
    TakeAddedPorts();
    bool looking = !ports_.empty();
    int timeout = -1;
    if (looking) {
      // Rounded up: the last part of a millisecond, rounded down, would be spent in waits of 0.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(nextLook - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    sockets_.WaitAndPerform(timeout, this);
    if (looking && std::chrono::steady_clock::now() >= nextLook) {
      LookAtPorts();
      nextLook = std::chrono::steady_clock::now() + kLookInterval;
    }
  }
}

void SocketReactor::LookAtPorts() {
  for (size_t i = 0; i < ports_.size(); ++i) {
    PortEntry& entry = ports_[i];
    if (!entry.readiness) continue;
    auto port = entry.port.lock();
    if (!port) {
      // No socket holds the port any more: nothing is left to do for it. Closing its set ends
      // its watch here; the slot goes to the next port.
      entry.readiness.reset();
      continue;
    }
    if (!port->AwaySinceLastLook()) continue;
    if (!entry.watched) entry.watched = sockets_.WatchTagged(entry.readiness->Descriptor(), TagOf(i));
    Serve(entry, port);
  }
}

// Performs what is ready on the port's sockets and waits for more.
void SocketReactor::Serve(PortEntry& entry, const std::shared_ptr<CompletionPort>& port) {
  entry.readiness->WaitAndPerform(0);
  if (entry.watched && port->IsAway())
    sockets_.ArmTagged(entry.readiness->Descriptor(), TagOf(static_cast<size_t>(&entry - ports_.data())));
}

void SocketReactor::OnTagged(std::uint64_t tag) {
  size_t index = IndexOf(tag);
  if (index >= ports_.size() || !ports_[index].readiness) return;
  PortEntry& entry = ports_[index];
  auto port = entry.port.lock();
  // A thread came back meanwhile: the port is its again until it stays away once more.
  if (port && port->IsAway()) Serve(entry, port);
}

}  // namespace win32
