// Reading the members of one control request: the kit's readers and the driver's own kinds of
// member (socket addresses, hex bytes), which keep their first fault the same way.
#pragma once

#include <cstdint>

#include "control/Request.h"
#include "driver_records.h"

namespace kestrixd {

class ControlRequest : public control::Request {
 public:
  using control::Request::Request;

  bool RequireAddress(const char* key, std::uint8_t (&address)[kAddressSize]);
  bool RequireHex(const char* key, Bytes& bytes);
  // A member that must hold when present; absent is empty.
  bool OptionalHex(const char* key, Bytes& bytes);
};

}  // namespace kestrixd
