// One SOCKS5 client connection: the handshake as straight-line steps (greeting, RFC 1929 login
// when a user is configured, request), then either a full-duplex relay to the destination with
// half-close, or a UDP association that lives as long as this connection.
//
// States: Handshake -> Connecting -> Relaying | Associated -> Closed. Every failure ends in
// Close(), which is safe to call again from handlers that complete after it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "companion_context.h"
#include "socks_address.h"
#include "splice_pipe.h"

namespace vozoviri {

class UdpAssociation;

class SocksSession : public std::enable_shared_from_this<SocksSession> {
 public:
  SocksSession(boost::asio::ip::tcp::socket client, CompanionContext& context);
  ~SocksSession();
  SocksSession(const SocksSession&) = delete;
  SocksSession& operator=(const SocksSession&) = delete;

  void Start();

 private:
  enum class State { Handshake, Connecting, Relaying, Associated, Closed };

  // One way of the relay: moves what `from` receives to `to`, through a pipe of its own.
  struct Direction {
    boost::asio::ip::tcp::socket* from;
    boost::asio::ip::tcp::socket* to;
    bool upstream;  // client to destination
    SplicePipe pipe;
    bool ended = false;
  };

  void ReadExactly(std::size_t count, void (SocksSession::*next)());
  void OnGreeting();
  void OnMethods();
  void OnLoginHead();
  void OnLoginUser();
  void OnLoginPassword();
  void ReadRequest();
  void OnRequestHead();
  void OnRequest();
  void Connect();
  void OnConnected(const boost::system::error_code& error);
  void Associate();
  void WatchControlConnection();
  void StartRelay(std::string reply);
  void Pump(Direction& direction);
  // Moves the direction's bytes until a socket would block, then waits for it; a turn that has
  // moved kTurn bytes lets the companion's other sessions run before it goes on.
  void Transfer(Direction& direction);
  void Await(Direction& direction, boost::asio::ip::tcp::socket& socket, boost::asio::socket_base::wait_type wait);
  void EndOfStream(Direction& direction);
  // VOZOVIRI_COALESCE_REPLY: the destination's first bytes, read while the CONNECT reply is held.
  void ReadFirstBytes(Direction& direction);
  void OnFirstBytes(Direction& direction, const boost::system::error_code& error, std::size_t bytes);
  void ForwardFirstBytes(Direction& direction, std::size_t bytes);
  void SendCoalescedReplyAlone();
  // Sends a reply, byte by byte when VOZOVIRI_SPLIT_REPLIES asks; `then` runs after it, or the
  // session closes after it when `then` is empty.
  void SendReply(std::string reply, std::function<void()> then);
  void SendByte(std::size_t index, std::function<void()> then);
  void SendRequestReply(std::uint8_t code);
  void Close();

  boost::asio::ip::tcp::socket client_;
  boost::asio::ip::tcp::socket upstream_;
  CompanionContext& context_;
  State state_ = State::Handshake;
  std::vector<std::uint8_t> head_;  // handshake bytes read so far
  std::size_t headUsed_ = 0;
  std::string reply_;               // the reply being written
  std::uint8_t command_ = 0;
  SocksAddress destination_;
  boost::asio::steady_timer timer_;
  std::chrono::steady_clock::time_point connectStart_;
  Direction up_, down_;
  // VOZOVIRI_COALESCE_REPLY: the CONNECT reply waits for the destination's first bytes.
  std::string heldReply_;
  std::vector<char> firstBytes_;
  bool heldReplyWriting_ = false;
  std::function<void()> afterHeldReply_;  // the destination's read that came while it was written
  std::shared_ptr<UdpAssociation> association_;
};

}  // namespace vozoviri
