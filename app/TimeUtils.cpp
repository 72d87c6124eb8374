#include "TimeUtils.h"

#include <chrono>

std::uint64_t GetUnixTime() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}
