// Collects one SOCKS5 reply from the bytes of a stream as they arrive, however the server's
// writes or the reads cut them: the method choice, the RFC 1929 status, or the reply to a
// command. It knows nothing of sockets; the set-up stepper (Socks5Handshake.h) feeds it what each
// receive brought and acts only on a complete reply.
#pragma once

#include <windows.h>

#include <cstddef>

namespace Socks5 {

enum class ReplyKind { Method, Authentication, Command };
enum class ParseResult { Good, Bad, NeedMore };

struct Reply {
  BYTE version = 0;
  // The chosen method, the authentication status, or REP of a command reply.
  BYTE code = 0;
  // Command replies only: ATYP, the bound address (a domain name's bytes for ATYP 03) and
  // BND.PORT in network byte order.
  BYTE addressType = 0;
  BYTE address[255] = {};
  BYTE addressLength = 0;
  USHORT port = 0;
};

class ReplyCollector {
 public:
  // Takes from data what belongs to the reply of this kind, after what earlier calls collected.
  // Good: the reply is whole (Get()), consumed counts the bytes of data that were part of it and
  // the rest follows the reply; the next call starts a new reply. NeedMore: all of data was
  // taken. Bad: the bytes are no such reply (wrong version, unknown address type).
  ParseResult Collect(ReplyKind kind, const BYTE* data, size_t length, size_t& consumed);
  const Reply& Get() const { return m_reply; }
  // Forgets a reply begun: the next call starts afresh.
  void Reset() { m_size = 0; }

 private:
  // The whole reply's length as far as the collected bytes tell it; 0 when they are no reply.
  size_t Needed(ReplyKind kind) const;
  void Decode(ReplyKind kind);

  // The longest reply: a command reply naming a 255-byte domain.
  BYTE m_bytes[4 + 1 + 255 + 2];
  size_t m_size = 0;
  Reply m_reply;
};

}  // namespace Socks5
