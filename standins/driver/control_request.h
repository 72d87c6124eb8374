// Reading the members of one control request. The readers never answer the request: a required
// member that is missing or malformed makes them return false and keep the fault, which the
// command then replies with.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "driver_records.h"

namespace kestrixd {

class ControlRequest {
 public:
  using Json = nlohmann::json;

  explicit ControlRequest(const Json& request) : request_(request) {}

  bool Has(const char* key) const { return request_.contains(key); }
  // The member as it came, or null when absent.
  const Json* Member(const char* key) const {
    auto found = request_.find(key);
    return found == request_.end() ? nullptr : &*found;
  }
  // Optional members: false, and the value left alone, when absent or of another kind.
  bool Number(const char* key, std::uint64_t& value) const;
  bool Text(const char* key, std::string& value) const;
  bool Flag(const char* key, bool& value) const;
  std::uint64_t NumberOr(const char* key, std::uint64_t fallback) const;

  // Required members.
  bool RequireNumber(const char* key, std::uint64_t& value, std::uint64_t limit = UINT64_MAX);
  bool RequireAddress(const char* key, std::uint8_t (&address)[kAddressSize]);
  bool RequireHex(const char* key, Bytes& bytes);
  // A member that must hold when present; absent is empty.
  bool OptionalHex(const char* key, Bytes& bytes);
  // Any other condition on a member: false with the fault "\"key\" must be <what>".
  bool Require(bool holds, const char* key, const char* what);
  // A request that cannot be carried out for another reason: false with that fault.
  bool Refuse(const std::string& error);

  // The reply naming the first fault found.
  Json Failure() const { return {{"ok", false}, {"error", error_}}; }

 private:
  const Json& request_;
  std::string error_;
};

}  // namespace kestrixd
