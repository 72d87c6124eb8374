/*
 * Grows the reply in pieces until the length Needed computes from the bytes so far is met, then
 * decodes it into m_reply. A wrong version or an unknown address type drops the partial reply.
 */
#include "Socks5ReplyCollector.h"

#include <algorithm>
#include <cstring>

#include "Socks5Messages.h"

namespace Socks5 {

ParseResult ReplyCollector::Collect(ReplyKind kind, const BYTE* data, size_t length, size_t& consumed) {
  consumed = 0;
  for (;;) {
    // Recomputed on each pass: a command reply first asks for 4 bytes, then for 10 or 22 by ATYP,
    // or for 5 and then 5 + length + 2 for a domain.
    size_t needed = Needed(kind);
    if (needed == 0) {
      m_size = 0;
      return ParseResult::Bad;
    }
    if (m_size == needed) {
      Decode(kind);
      m_size = 0;
      return ParseResult::Good;
    }
    if (consumed == length) return ParseResult::NeedMore;
    // Only up to the next byte that decides the length, so nothing of what follows is taken.
    size_t take = std::min(needed - m_size, length - consumed);
    std::memcpy(m_bytes + m_size, data + consumed, take);
    m_size += take;
    consumed += take;
  }
}

size_t ReplyCollector::Needed(ReplyKind kind) const {
  BYTE version = kind == ReplyKind::Authentication ? kAuthenticationVersion : kVersion;
  if (m_size >= 1 && m_bytes[0] != version) return 0;
  if (kind != ReplyKind::Command) return 2;
  if (m_size < 4) return 4;
  switch (m_bytes[3]) {
    case kAddressIPv4:
      return 4 + 4 + 2;
    case kAddressIPv6:
      return 4 + 16 + 2;
    case kAddressDomain:
      // Example: ATYP 03 with a length byte of 7 needs 5 + 7 + 2 = 14 bytes.
      return m_size < 5 ? 5 : 5 + m_bytes[4] + 2;
    default:
      return 0;
  }
}

void ReplyCollector::Decode(ReplyKind kind) {
  m_reply = Reply();
  m_reply.version = m_bytes[0];
  m_reply.code = m_bytes[1];
  if (kind != ReplyKind::Command) return;
  m_reply.addressType = m_bytes[3];
  size_t start = m_reply.addressType == kAddressDomain ? 5 : 4;
  // For an IPv4 reply m_size is 10 and start is 4, so addressLength is 4.
  m_reply.addressLength = static_cast<BYTE>(m_size - start - 2);
  std::memcpy(m_reply.address, m_bytes + start, m_reply.addressLength);
  std::memcpy(&m_reply.port, m_bytes + m_size - 2, 2);
}

}  // namespace Socks5
