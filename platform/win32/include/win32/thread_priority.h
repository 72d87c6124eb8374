// Thread priorities as Windows gives them. A new thread or process starts at the normal
// priority whatever the priority of the thread that made it, where Linux hands a thread's nice
// value on to every thread and process it creates: a session started on an idle-priority loop
// would otherwise run its proxies, its driver and its companion at idle priority too.
#pragma once

#include <thread>
#include <utility>

namespace win32 {

// The calling thread runs at the lowest priority that still gets a share of a busy processor
// (nice 19). Windows lifts an idle-priority thread that has starved for a few seconds; Linux's
// SCHED_IDLE never does, so under load its work would wait for as long as the load lasts. A
// process that could not bring its threads back to the normal priority keeps this one there.
void RunAtIdlePriority();

// The calling thread runs at the priority the process started with; so does every child the
// process forks, from its first instruction on. Async-signal-safe.
void RunAtNormalPriority();

// A thread of the layer's own, at the normal priority.
template <class Function>
std::thread StartNormalThread(Function function) {
  return std::thread([function = std::move(function)]() mutable {
    RunAtNormalPriority();
    function();
  });
}

}  // namespace win32
