// What the tap's connections and datagrams have in common on their way to the client: the rule
// list decides whether the client hears of them, and the records go out through the device.
// Runs on kestrixd's one thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "device_server.h"
#include "driver_device.h"
#include "endpoints.h"

namespace kestrixd {

class TapRecords {
 public:
  TapRecords(DeviceServer& device, DriverDevice& driver, Endpoints& endpoints)
      : device_(device), driver_(driver), endpoints_(endpoints) {}

  bool HasClient() const { return device_.HasClient(); }
  // The first matching rule's flags, and whether they ask for the given handling; false while
  // no client holds the device.
  bool Filtered(std::int32_t protocol, std::uint32_t flag, pid_t pid, const std::uint8_t* local,
                const std::uint8_t* remote, std::uint32_t& flags) const;
  // Queues the record for the client; false when the device cannot take it.
  bool Deliver(std::int32_t code, std::uint64_t id, const void* payload, std::size_t size);
  // The generation a verdict of the rules holds for.
  std::uint32_t MatchGeneration() const { return driver_.MatchGeneration(); }
  Endpoints& Known() { return endpoints_; }
  const Settings& CurrentSettings() const { return driver_.CurrentSettings(); }

 private:
  DeviceServer& device_;
  DriverDevice& driver_;
  Endpoints& endpoints_;
};

}  // namespace kestrixd
