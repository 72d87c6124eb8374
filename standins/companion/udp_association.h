// A UDP ASSOCIATE relay: a socket on 127.0.0.1 that takes the client's datagrams with their
// RFC 1928 header, sends the payload to the named destination, and wraps what comes back in a
// header naming its sender. Only the client's own address (and port, when it named one) may use
// it; it ends when its control connection ends.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <boost/asio/ip/udp.hpp>

#include "companion_context.h"
#include "socks_address.h"

namespace vozoviri {

class UdpAssociation : public std::enable_shared_from_this<UdpAssociation> {
 public:
  static std::shared_ptr<UdpAssociation> Create(CompanionContext& context, const boost::asio::ip::address& client,
                                                std::uint16_t clientPort, boost::system::error_code& error);
  UdpAssociation(CompanionContext& context, const boost::asio::ip::address& client, std::uint16_t clientPort);
  UdpAssociation(const UdpAssociation&) = delete;
  UdpAssociation& operator=(const UdpAssociation&) = delete;

  std::uint16_t Port() const;
  void Close();

 private:
  // One socket per address family towards the destinations, opened on first use.
  struct Outbound {
    explicit Outbound(boost::asio::io_context& io) : socket(io) {}
    boost::asio::ip::udp::socket socket;
    std::array<char, 65536> buffer;
    boost::asio::ip::udp::endpoint sender;
  };

  bool Bind(boost::system::error_code& error);
  void ReceiveFromClient();
  void OnClientDatagram(std::size_t size);
  void SendToDestination(const boost::asio::ip::udp::endpoint& destination, const char* payload, std::size_t size);
  void ReceiveFromDestinations(Outbound& outbound);

  CompanionContext& context_;
  boost::asio::ip::address clientAddress_;
  std::uint16_t clientPort_;
  boost::asio::ip::udp::endpoint clientEndpoint_;  // where replies go: the client's last datagram's sender
  boost::asio::ip::udp::socket relay_;
  std::array<char, 65536> clientBuffer_;
  boost::asio::ip::udp::endpoint clientSender_;
  Outbound out4_, out6_;
  bool closed_ = false;
};

}  // namespace vozoviri
