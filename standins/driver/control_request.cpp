#include "control_request.h"

#include "hex.h"
#include "socket_address.h"

namespace kestrixd {

bool ControlRequest::Number(const char* key, std::uint64_t& value) const {
  auto found = request_.find(key);
  if (found == request_.end() || !found->is_number_unsigned()) return false;
  value = found->get<std::uint64_t>();
  return true;
}

bool ControlRequest::Text(const char* key, std::string& value) const {
  auto found = request_.find(key);
  if (found == request_.end() || !found->is_string()) return false;
  value = found->get<std::string>();
  return true;
}

bool ControlRequest::Flag(const char* key, bool& value) const {
  auto found = request_.find(key);
  if (found == request_.end() || !found->is_boolean()) return false;
  value = found->get<bool>();
  return true;
}

std::uint64_t ControlRequest::NumberOr(const char* key, std::uint64_t fallback) const {
  std::uint64_t value;
  return Number(key, value) ? value : fallback;
}

bool ControlRequest::Require(bool holds, const char* key, const char* what) {
  if (!holds && error_.empty()) error_ = std::string("\"") + key + "\" must be " + what;
  return holds;
}

bool ControlRequest::Refuse(const std::string& error) {
  if (error_.empty()) error_ = error;
  return false;
}

bool ControlRequest::RequireNumber(const char* key, std::uint64_t& value, std::uint64_t limit) {
  return Require(Number(key, value) && value <= limit, key, "an unsigned number in range");
}

bool ControlRequest::RequireAddress(const char* key, std::uint8_t (&address)[kAddressSize]) {
  std::string text;
  return Require(Text(key, text) && ParseSocketAddress(text, address), key, "\"IP:PORT\" or \"[IPv6]:PORT\"");
}

bool ControlRequest::RequireHex(const char* key, Bytes& bytes) {
  std::string text;
  return Require(Text(key, text) && FromHex(text, bytes), key, "hex text");
}

bool ControlRequest::OptionalHex(const char* key, Bytes& bytes) {
  bytes.clear();
  return !Has(key) || RequireHex(key, bytes);
}

}  // namespace kestrixd
