// What the files of DeviceChannel share: its request and queued-frame records, and the small
// helpers for deadlines and its eventfd wakes.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "device_channel.h"
#include "win32/ntstatus.h"

namespace win32 {

struct DeviceChannel::Operation {
  device::FrameKind kind;
  DWORD thread;
  LPOVERLAPPED overlapped;
  void* output;
  DWORD outputSize;
  bool async;  // the caller is told ERROR_IO_PENDING unless the request cannot go out
  bool patient;  // waits as long as the driver takes, like a request the driver told pending
  bool dispatched = false;
  bool done = false;
  NTSTATUS status = STATUS_PENDING;
  ULONGLONG information = 0;
};

struct DeviceChannel::OutgoingFrame {
  device::FrameHeader header;
  std::vector<std::uint8_t> payload;
};

using Clock = std::chrono::steady_clock;

inline int MillisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left + 1, 0x7FFFFFFF));
}

inline void Drain(int eventFile) {
  std::uint64_t count;
  ssize_t ignored = read(eventFile, &count, sizeof count);
  (void)ignored;
}

inline void Signal(int eventFile) {
  std::uint64_t one = 1;
  ssize_t ignored = write(eventFile, &one, sizeof one);
  (void)ignored;
}

}  // namespace win32
