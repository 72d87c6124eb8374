// Sleeping on a 32-bit word and waking its sleepers: the kernel's futex, private to the process.
// Every sleep may end early; callers check the word again.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace win32 {

using FutexWord = std::atomic<std::uint32_t>;

// Sleeps while the word holds expected, until woken or the deadline when one is given.
void FutexWait(FutexWord& word, std::uint32_t expected, const std::chrono::steady_clock::time_point* deadline);
// Wakes up to count sleepers of the word. Only the address is used, never what it holds, so the
// word's owner may already have gone: a sleeper a stale wake reaches sees its word unchanged.
void FutexWake(const FutexWord* word, int count);

}  // namespace win32
