// The conformance check of every record the client writes: the payload size its code
// demands, and an endpoint id only where the code names an endpoint of that kind.
#pragma once

#include <functional>
#include <string>

#include "driver_records.h"

namespace kestrixd {

struct KnownEndpoints {
  std::function<bool(std::uint64_t)> tcp;
  std::function<bool(std::uint64_t)> udp;
};

// Empty when the record conforms, else what is wrong with it.
std::string CheckClientRecord(const RecordHeader& header, const std::uint8_t* payload, const KnownEndpoints& known);

}  // namespace kestrixd
