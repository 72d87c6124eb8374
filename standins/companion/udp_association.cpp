/*
 * Relays SOCKS UDP datagrams between one client and any number of destinations. Create binds the
 * loopback relay socket and starts the client receive loop. Each client datagram that passes the
 * sender check and header parse is counted and sent on, after an asynchronous resolve when the
 * host is not a literal address. It goes through one socket per address family, opened on first
 * use, whose own receive loop wraps each reply in a header and sends it to the client's latest
 * endpoint. All loops hold a shared pointer to the association, and after Close each of them stops
 * at its next completion.
 */
#include "udp_association.h"

#include <sys/socket.h>

#include <cstring>

#include <boost/asio/ip/udp.hpp>

namespace vozoviri {

using boost::asio::ip::udp;
using boost::system::error_code;

namespace {

// Each relay socket's receive buffer, as a busy relay sizes them: a burst of some thousand game
// datagrams waits there while the relay's one thread is elsewhere, where the system's default
// holds a few hundred and drops the rest.
constexpr int kReceiveBufferBytes = 4 << 20;

// Past the system's bound for SO_RCVBUF where the companion may (as root), else up to it.
void EnlargeReceiveBuffer(udp::socket& socket) {
  int size = kReceiveBufferBytes;
  // SO_RCVBUFFORCE needs privilege; when it fails, SO_RCVBUF is tried and the system clamps it to
  // its limit. Neither result is checked, because the socket still works with a smaller buffer.
  if (setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// A receive may fail because an earlier send met a closed port (ICMP); the socket stays usable.
bool EndsReceiving(const error_code& error) {
  // Only an abort, which close causes, or a closed descriptor ends a receive loop; any other error
  // is skipped and the receive is issued again.
  return error == boost::asio::error::operation_aborted || error == boost::asio::error::bad_descriptor;
}

boost::asio::ip::address Unmapped(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  }
  return address;
}

}  // namespace

std::shared_ptr<UdpAssociation> UdpAssociation::Create(CompanionContext& context,
                                                       const boost::asio::ip::address& client,
                                                       std::uint16_t clientPort, error_code& error) {
  auto association = std::make_shared<UdpAssociation>(context, client, clientPort);
  // On failure the caller gets null with error set. The receive loop starts only after
  // make_shared, because shared_from_this needs an owning pointer.
  if (!association->Bind(error)) return nullptr;
  association->ReceiveFromClient();
  return association;
}

UdpAssociation::UdpAssociation(CompanionContext& context, const boost::asio::ip::address& client,
                               std::uint16_t clientPort)
    : context_(context),
      clientAddress_(Unmapped(client)),
      clientPort_(clientPort),
      relay_(context.io),
      out4_(context.io),
      out6_(context.io) {}

bool UdpAssociation::Bind(error_code& error) {
  relay_.open(udp::v4(), error);
  // Port 0 lets the system pick the port; Port() reads back the one it chose.
  if (!error) relay_.bind(udp::endpoint(boost::asio::ip::address_v4::loopback(), 0), error);
  if (!error) relay_.non_blocking(true, error);
  if (!error) EnlargeReceiveBuffer(relay_);
  return !error;
}

std::uint16_t UdpAssociation::Port() const {
  error_code ignored;
  // If the socket is closed the error is ignored and a default endpoint, port 0, is returned.
  return relay_.local_endpoint(ignored).port();
}

void UdpAssociation::Close() {
  // Close can be called more than once. Closing the sockets makes their pending receives complete
  // with operation_aborted, which ends the loops.
  if (closed_) return;
  closed_ = true;
  error_code ignored;
  relay_.close(ignored);
  out4_.socket.close(ignored);
  out6_.socket.close(ignored);
}

void UdpAssociation::ReceiveFromClient() {
  auto self = shared_from_this();
  relay_.async_receive_from(boost::asio::buffer(clientBuffer_), clientSender_,
                            [this, self](const error_code& error, std::size_t size) {
                              if (closed_ || EndsReceiving(error)) return;
                              if (!error) OnClientDatagram(size);
                              ReceiveFromClient();
                            });
}

// The header, then the payload.
void UdpAssociation::OnClientDatagram(std::size_t size) {
  // Datagrams from any other host are dropped. A clientPort_ of 0 accepts any port from the
  // client's address.
  if (Unmapped(clientSender_.address()) != clientAddress_) return;
  if (clientPort_ != 0 && clientSender_.port() != clientPort_) return;
  const auto* data = reinterpret_cast<const std::uint8_t*>(clientBuffer_.data());
  SocksAddress destination;
  std::size_t headerLength = 0;
  if (!ParseUdpRequestHeader(data, size, destination, headerLength)) return;
  // The reply endpoint is updated only after the header parses, so replies go to the latest sender
  // of a valid datagram.
  clientEndpoint_ = clientSender_;
  const char* payload = clientBuffer_.data() + headerLength;
  std::size_t payloadSize = size - headerLength;
  // Every relayed datagram passes here: its line, and the text it needs, only for a log.
  if (context_.requests.Logging()) context_.requests.Datagram(DisplayAddress(destination), payloadSize);
  context_.meter.CountUp(payloadSize);
  error_code literal;
  auto address = boost::asio::ip::make_address(destination.host, literal);
  // A domain type is always resolved. Other types are sent straight away only when the host parses
  // as a literal address.
  if (destination.type != kAtypDomain && !literal) {
    return SendToDestination(udp::endpoint(address, destination.port), payload, payloadSize);
  }
  auto resolver = std::make_shared<udp::resolver>(context_.io);
  // The payload is copied because clientBuffer_ is reused by the next receive before the resolve
  // finishes. The lambda captures the resolver, which keeps it alive until then.
  auto copy = std::make_shared<std::string>(payload, payloadSize);
  auto self = shared_from_this();
  resolver->async_resolve(destination.host, std::to_string(destination.port), udp::resolver::numeric_service,
                          [this, self, resolver, copy](const error_code& error, udp::resolver::results_type results) {
                            if (closed_ || error || results.empty()) return;
                            // Only the first resolved endpoint is used.
                            SendToDestination(results.begin()->endpoint(), copy->data(), copy->size());
                          });
}

void UdpAssociation::SendToDestination(const udp::endpoint& destination, const char* payload, std::size_t size) {
  Outbound& outbound = destination.address().is_v4() ? out4_ : out6_;
  if (!outbound.socket.is_open()) {
    error_code error;
    outbound.socket.open(destination.protocol(), error);
    if (!error) outbound.socket.non_blocking(true, error);
    if (error) return;
    EnlargeReceiveBuffer(outbound.socket);
    // The receive loop starts once for each socket, when the socket opens. A failed open leaves
    // the socket closed, so the next datagram tries again.
    ReceiveFromDestinations(outbound);
  }
  error_code ignored;
  // A datagram relay drops what the system will not take; it never waits for room.
  outbound.socket.send_to(boost::asio::buffer(payload, size), destination, 0, ignored);
}

void UdpAssociation::ReceiveFromDestinations(Outbound& outbound) {
  auto self = shared_from_this();
  outbound.socket.async_receive_from(
      boost::asio::buffer(outbound.buffer), outbound.sender, [this, self, &outbound](const error_code& error, std::size_t size) {
        if (closed_ || EndsReceiving(error)) return;
        // Replies that arrive before any valid client datagram have nowhere to go (port 0) and are
        // dropped.
        if (!error && clientEndpoint_.port() != 0) {
          // RFC 1928 header: two reserved zero bytes, fragment number 0, then the sender's address
          // and port.
          std::string datagram(3, '\0');
          datagram += EncodeSocksAddress(Unmapped(outbound.sender.address()), outbound.sender.port());
          datagram.append(outbound.buffer.data(), size);
          // Only the payload is counted, as on the way up, not the added header.
          context_.meter.CountDown(size);
          error_code ignored;
          relay_.send_to(boost::asio::buffer(datagram), clientEndpoint_, 0, ignored);
        }
        ReceiveFromDestinations(outbound);
      });
}

}  // namespace vozoviri
