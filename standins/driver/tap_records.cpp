/*
 * Matches a tapped process's traffic against the outbound rules while a client holds the device,
 * and queues records for that client, telling endpoints_ of each id only once its record has been
 * queued.
 */
#include "tap_records.h"

#include <string>

namespace kestrixd {

bool TapRecords::Filtered(std::int32_t protocol, std::uint32_t flag, pid_t pid, const std::uint8_t* local,
                          const std::uint8_t* remote, std::uint32_t& flags) const {
  if (!device_.HasClient()) return false;
  auto processId = static_cast<std::uint32_t>(pid);
  // The process path goes in as a callable, not a value, so RulePath runs only if Find calls it.
  auto match = driver_.Rules().Find({protocol, processId, kOutbound, local, remote, [&] { return driver_.RulePath(processId); }});
  flags = match ? match->flags : 0;
  return (flags & flag) != 0;
}

bool TapRecords::Deliver(std::int32_t code, std::uint64_t id, const void* payload, std::size_t size) {
  std::string error;
  if (!device_.QueueRecord(MakeRecord(code, id, payload, size), error)) return false;
  // Only reached after a successful queue, so a refused record teaches endpoints_ nothing.
  endpoints_.Learn(code, id);
  return true;
}

}  // namespace kestrixd
