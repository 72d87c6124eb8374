// The connection tap's exchanges with kestrixd over "<name>.tap", a SOCK_SEQPACKET socket beside
// the device. Each message the tap sends is one request; kestrixd answers every request but a
// posted datagram with one reply, in order. Shared by libkestrixtap.so and kestrixd; plain C++ with no library behind it,
// since the tap lives inside programs that are none of ours.
#pragma once

#include <cstdint>

#include "win32/system_root.h"

namespace kestrixtap {

// The environment variable that names "<name>.tap" to the tap.
constexpr const char* kSocketVariable = win32::kTapSocketVariable;

constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kAddressSize = 28;  // the records' socket address field
constexpr std::size_t kTokenSize = 16;
constexpr std::size_t kMaxDatagram = 65536;
// What an injected datagram carries before its data: the socket's token and the source address
// the client named.
constexpr std::size_t kInjectedHeaderSize = kTokenSize + kAddressSize;

enum class Kind : std::uint32_t {
  kHello = 1,           // reply: the status page (a memory file passed with it)
  kTcpConnect = 2,      // before the real connect: where to connect instead
  kTcpEstablished = 3,  // the real connect succeeded or is under way
  kTcpFailed = 4,       // the real connect failed at once
  kTcpClosed = 5,       // the program closed the socket
  kUdpDatagram = 6,     // a datagram the program sends; the socket comes along while it has no id
  kUdpClosed = 7,       // the program closed the socket
  // A later datagram of a socket kestrixd has: no reply, the program waits for none. kestrixd
  // hands it to the client, or sends it from the socket itself when no rule takes it.
  kUdpPosted = 8,
};

enum class Verdict : std::uint32_t {
  kPass = 0,     // the call goes to the system unchanged
  kConnect = 1,  // connect to the reply's address instead
  kTaken = 2,    // kestrixd has the datagram; the call succeeds with its whole length
  kAbort = 3,    // the client aborted the connection
};

#pragma pack(push, 1)
struct Request {
  std::uint32_t kind;
  std::uint32_t length;  // the datagram's bytes, which follow the request in the same message
  std::uint64_t id;      // the endpoint, 0 while kestrixd has given none
  std::uint8_t local[kAddressSize];
  std::uint8_t remote[kAddressSize];
};

struct Reply {
  std::uint32_t verdict;
  // A datagram the rules let pass: the status page's generation the pass holds for (the tap may
  // let the same socket's datagrams to the same destination pass by itself while the page shows
  // it); 0 for any other reply.
  std::uint32_t passGeneration;
  std::uint64_t id;
  std::uint8_t remote[kAddressSize];
  std::uint8_t token[kTokenSize];
};
#pragma pack(pop)

inline Reply MakeReply(Verdict verdict, std::uint64_t id = 0) {
  Reply reply{};
  reply.verdict = static_cast<std::uint32_t>(verdict);
  reply.id = id;
  return reply;
}

// The page every tapped process maps read-only: whether a client holds the device. While none
// does, the tap passes everything straight to the system without asking. The generation moves on
// whenever what the rules match may have changed: a rule, a process's path, the drives, the
// client.
struct StatusPage {
  std::uint32_t version;
  std::uint32_t clientOpen;  // read with relaxed atomic loads, so naturally aligned
  std::uint32_t generation;
};

}  // namespace kestrixtap
