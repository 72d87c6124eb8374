/*
 * Adds the driver's member kinds to the kit's reader: each parses the member's text and reports
 * the result through Require with the expected form.
 */
#include "control_request.h"

#include "hex.h"
#include "socket_address.h"

namespace kestrixd {

bool ControlRequest::RequireAddress(const char* key, std::uint8_t (&address)[kAddressSize]) {
  std::string text;
  return Require(Text(key, text) && ParseSocketAddress(text, address), key, "\"IP:PORT\" or \"[IPv6]:PORT\"");
}

bool ControlRequest::RequireHex(const char* key, Bytes& bytes) {
  std::string text;
  return Require(Text(key, text) && FromHex(text, bytes), key, "hex text");
}

bool ControlRequest::OptionalHex(const char* key, Bytes& bytes) {
  // Cleared first, so an absent member reads as empty.
  bytes.clear();
  return !Has(key) || RequireHex(key, bytes);
}

}  // namespace kestrixd
