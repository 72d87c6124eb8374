/*
 * Runs one SOCKS5 client connection as a chain of asynchronous steps, each handler holding a
 * shared_ptr to the session. ReadExactly appends each fixed-size piece of the handshake to head_
 * and calls the next step. The request leads either to Connect, which reaches the destination and
 * starts a splice relay, or to Associate, which opens a UDP association and watches the control
 * connection. Knobs can refuse a step, split replies into single bytes, or hold the CONNECT reply
 * for the destination's first bytes; handlers check state_ so work stops after Close.
 */
#include "socks_session.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "udp_association.h"

namespace vozoviri {

using boost::asio::ip::tcp;
using boost::system::error_code;

namespace {

enum : std::uint8_t {
  kVersion = 5,
  kMethodNone = 0x00,
  kMethodLogin = 0x02,
  kNoAcceptableMethod = 0xFF,
  kLoginVersion = 1,
  kCommandConnect = 1,
  kCommandAssociate = 3,
};

// REP codes of RFC 1928.
enum : std::uint8_t {
  kSucceeded = 0,
  kGeneralFailure = 1,
  kNetworkUnreachable = 3,
  kHostUnreachable = 4,
  kConnectionRefused = 5,
  kCommandNotSupported = 7,
  kAddressTypeNotSupported = 8,
};

// What a direction moves before the other sessions get their turn.
constexpr std::size_t kTurn = 4 * 1024 * 1024;
// The destination's first bytes under VOZOVIRI_COALESCE_REPLY, read into the companion's memory
// so they leave in one write with the reply.
constexpr std::size_t kFirstBytes = 64 * 1024;
// When this expires while still Connecting, upstream_ is closed, which aborts the pending connect.
constexpr auto kConnectTimeout = std::chrono::seconds(10);
constexpr auto kSplitPause = std::chrono::milliseconds(5);
// How long a held CONNECT reply waits for the destination to speak before it is sent alone.
constexpr auto kCoalesceWait = std::chrono::milliseconds(500);

// Turns a resolve or connect error into a REP code. operation_aborted, which the connect timeout
// produces by closing upstream_, counts as host unreachable, and anything unlisted is a general
// failure.
std::uint8_t ReplyCodeFor(const error_code& error) {
  namespace e = boost::asio::error;
  if (error == e::connection_refused) return kConnectionRefused;
  if (error == e::network_unreachable) return kNetworkUnreachable;
  if (error == e::address_family_not_supported) return kAddressTypeNotSupported;
  if (error == e::host_unreachable || error == e::host_not_found || error == e::host_not_found_try_again ||
      error == e::timed_out || error == e::operation_aborted) {
    return kHostUnreachable;
  }
  return kGeneralFailure;
}

std::string RequestReply(std::uint8_t code, const boost::asio::ip::address& address, std::uint16_t port) {
  return std::string{static_cast<char>(kVersion), static_cast<char>(code), 0} + EncodeSocksAddress(address, port);
}

}  // namespace

// head_ holds the longest handshake message, a login of 2 + 255 + 1 + 255 = 513 bytes; up_ carries
// client to destination and down_ the reverse.
SocksSession::SocksSession(tcp::socket client, CompanionContext& context)
    : client_(std::move(client)),
      upstream_(context.io),
      context_(context),
      head_(600),
      timer_(context.io),
      up_{&client_, &upstream_, true, {}},
      down_{&upstream_, &client_, false, {}} {}

SocksSession::~SocksSession() = default;

void SocksSession::Start() {
  error_code ignored;
  client_.set_option(tcp::no_delay(true), ignored);
  headUsed_ = 0;
  ReadExactly(2, &SocksSession::OnGreeting);
}

// Appends exactly count bytes at head_[headUsed_] and then calls next; a read error or a closed
// session closes instead. Callers keep headUsed_ + count within head_.
void SocksSession::ReadExactly(std::size_t count, void (SocksSession::*next)()) {
  auto self = shared_from_this();
  boost::asio::async_read(client_, boost::asio::buffer(&head_[headUsed_], count),
                          [this, self, count, next](const error_code& error, std::size_t) {
                            if (error || state_ == State::Closed) return Close();
                            headUsed_ += count;
                            (this->*next)();
                          });
}

void SocksSession::OnGreeting() {
  // head_[1] is how many method bytes follow, so zero methods is refused.
  if (head_[0] != kVersion || head_[1] == 0) return Close();
  ReadExactly(head_[1], &SocksSession::OnMethods);
}

void SocksSession::OnMethods() {
  // Only one method is acceptable: login when auth is required, none otherwise. It must appear
  // among the bytes at head_[2..headUsed_).
  std::uint8_t wanted = context_.knobs.authRequired ? kMethodLogin : kMethodNone;
  bool offered = false;
  for (std::size_t i = 2; i < headUsed_; ++i) offered = offered || head_[i] == wanted;
  if (!offered || context_.knobs.refuse == Refusal::Method) {
    return SendReply({static_cast<char>(kVersion), static_cast<char>(kNoAcceptableMethod)}, nullptr);
  }
  auto self = shared_from_this();
  SendReply({static_cast<char>(kVersion), static_cast<char>(wanted)}, [this, self, wanted] {
    headUsed_ = 0;
    if (wanted == kMethodLogin) ReadExactly(2, &SocksSession::OnLoginHead);
    else ReadRequest();
  });
}

// RFC 1929: VER ULEN UNAME PLEN PASSWD.
void SocksSession::OnLoginHead() {
  if (head_[0] != kLoginVersion || head_[1] == 0) return Close();
  // Reads the username together with the PLEN byte after it, so one read reveals the password's
  // length.
  ReadExactly(head_[1] + 1u, &SocksSession::OnLoginUser);
}

void SocksSession::OnLoginUser() {
  // For user "ab", head_ is 1, 2, 'a', 'b', 3 with headUsed_ 5, so PLEN is 3.
  std::uint8_t passwordLength = head_[headUsed_ - 1];
  if (passwordLength == 0) return OnLoginPassword();
  ReadExactly(passwordLength, &SocksSession::OnLoginPassword);
}

void SocksSession::OnLoginPassword() {
  std::size_t userLength = head_[1];
  std::string user(reinterpret_cast<const char*>(&head_[2]), userLength);
  // The password runs to the end; with password "xyz", headUsed_ 8 - 3 - 2 gives 3.
  std::string password(reinterpret_cast<const char*>(&head_[3 + userLength]), headUsed_ - 3 - userLength);
  context_.requests.Auth(user);
  bool accepted = user == context_.knobs.socksUser && password == context_.knobs.socksPass;
  // Status 1 rejects the login, and the session closes once it is written.
  if (!accepted) return SendReply({static_cast<char>(kLoginVersion), 1}, nullptr);
  auto self = shared_from_this();
  SendReply({static_cast<char>(kLoginVersion), 0}, [this, self] {
    headUsed_ = 0;
    ReadRequest();
  });
}

// VER CMD RSV, then the address field; its first two bytes tell how long it is.
void SocksSession::ReadRequest() { ReadExactly(5, &SocksSession::OnRequestHead); }

void SocksSession::OnRequestHead() {
  if (head_[0] != kVersion) return Close();
  SocksAddress address;
  std::size_t fieldLength = 0;
  // Only ATYP and one more byte are present, so the result is BadType or NeedMore, with
  // fieldLength the field's full length.
  if (ParseSocksAddress(&head_[3], 2, address, fieldLength) == ParseStatus::BadType) {
    return SendRequestReply(kAddressTypeNotSupported);
  }
  // Reads the rest of the request: an IPv4 field of 7 needs 3 + 7 - 5 = 5 more bytes, and a domain
  // of length n needs n + 2.
  ReadExactly(3 + fieldLength - headUsed_, &SocksSession::OnRequest);
}

void SocksSession::OnRequest() {
  std::size_t fieldLength = 0;
  ParseSocksAddress(&head_[3], headUsed_ - 3, destination_, fieldLength);
  command_ = head_[1];
  if (command_ == kCommandConnect) return Connect();
  if (command_ == kCommandAssociate) return Associate();
  SendRequestReply(kCommandNotSupported);
}

void SocksSession::Connect() {
  context_.requests.Connect(DisplayAddress(destination_));
  if (context_.knobs.refuse == Refusal::Connect) return SendRequestReply(kConnectionRefused);
  state_ = State::Connecting;
  auto self = shared_from_this();
  // This same timer_ also paces split replies and holds a coalesced reply.
  timer_.expires_after(kConnectTimeout);
  timer_.async_wait([this, self](const error_code& error) {
    if (!error && state_ == State::Connecting) upstream_.close();
  });
  error_code literal;
  auto address = boost::asio::ip::make_address(destination_.host, literal);
  // IPv4 and IPv6 hosts are literals and connect directly; a domain always goes through the
  // resolver.
  if (destination_.type != kAtypDomain && !literal) {
    connectStart_ = std::chrono::steady_clock::now();
    upstream_.async_connect(tcp::endpoint(address, destination_.port),
                            [this, self](const error_code& error) { OnConnected(error); });
    return;
  }
  // An empty name names no host; the system's resolver would take it for this machine.
  if (destination_.host.empty()) return OnConnected(boost::asio::error::host_not_found);
  auto resolver = std::make_shared<tcp::resolver>(context_.io);
  resolver->async_resolve(destination_.host, std::to_string(destination_.port),
                          tcp::resolver::numeric_service,
                          [this, self, resolver](const error_code& error, tcp::resolver::results_type results) {
                            if (state_ != State::Connecting) return;
                            if (error) return OnConnected(error);
                            connectStart_ = std::chrono::steady_clock::now();
                            // Each resolved endpoint is tried in turn. connectStart_ is set only
                            // after resolving, so the measured time leaves out the lookup.
                            boost::asio::async_connect(upstream_, results,
                                                       [this, self](const error_code& failure, const tcp::endpoint&) {
                                                         OnConnected(failure);
                                                       });
                          });
}

void SocksSession::OnConnected(const error_code& error) {
  if (state_ != State::Connecting) return;
  timer_.cancel();
  if (error) return SendRequestReply(ReplyCodeFor(error));
  context_.meter.AddConnectTime(std::chrono::steady_clock::now() - connectStart_);
  error_code ignored;
  upstream_.set_option(tcp::no_delay(true), ignored);
  // The reply reports the upstream connection's local address and port as BND.ADDR and BND.PORT.
  tcp::endpoint bound = upstream_.local_endpoint(ignored);
  StartRelay(RequestReply(kSucceeded, bound.address(), bound.port()));
}

void SocksSession::Associate() {
  context_.requests.Associate();
  if (context_.knobs.refuse == Refusal::Associate) return SendRequestReply(kCommandNotSupported);
  error_code failure;
  tcp::endpoint peer = client_.remote_endpoint(failure);
  // The client names the port it will send from, or 0 when it does not know it yet.
  if (!failure) association_ = UdpAssociation::Create(context_, peer.address(), destination_.port, failure);
  if (failure) return SendRequestReply(ReplyCodeFor(failure));
  state_ = State::Associated;
  auto self = shared_from_this();
  // Tells the client to send its datagrams to the loopback address at the association's port.
  SendReply(RequestReply(kSucceeded, boost::asio::ip::address_v4::loopback(), association_->Port()),
            [this, self] { WatchControlConnection(); });
}

// The association ends with its control connection; whatever the client sends on it is dropped.
void SocksSession::WatchControlConnection() {
  auto self = shared_from_this();
  // Reads into head_, which the finished handshake no longer needs. An error, including the client
  // closing, ends the session and its association.
  client_.async_read_some(boost::asio::buffer(head_), [this, self](const error_code& error, std::size_t) {
    if (error || state_ == State::Closed) return Close();
    WatchControlConnection();
  });
}

void SocksSession::StartRelay(std::string reply) {
  // Each direction needs its own pipe; if either cannot open, the client gets a general failure.
  if (!up_.pipe.Open() || !down_.pipe.Open()) return SendRequestReply(kGeneralFailure);
  state_ = State::Relaying;
  // splice(2) on a socket waits only when its descriptor blocks.
  error_code ignored;
  client_.native_non_blocking(true, ignored);
  upstream_.native_non_blocking(true, ignored);
  if (context_.knobs.coalesceReply) {
    // The client may send before it has the reply; its bytes go on at once, so a destination
    // that waits for a request still answers, and its answer carries the reply.
    heldReply_ = std::move(reply);
    firstBytes_.resize(kFirstBytes);
    auto self = shared_from_this();
    timer_.expires_after(kCoalesceWait);
    timer_.async_wait([this, self](const error_code& error) {
      if (!error) SendCoalescedReplyAlone();
    });
    // Client bytes start moving through the pipe at once, while Pump has the other direction read
    // into firstBytes_.
    Pump(up_);
    Pump(down_);
    return;
  }
  auto self = shared_from_this();
  SendReply(std::move(reply), [this, self] {
    Pump(up_);
    Pump(down_);
  });
}

void SocksSession::Pump(Direction& direction) {
  // Only the destination-to-client direction reads into memory, and only while a reply is still
  // held.
  if (!direction.upstream && !heldReply_.empty()) return ReadFirstBytes(direction);
  Transfer(direction);
}

void SocksSession::Transfer(Direction& direction) {
  std::size_t turn = 0;
  for (;;) {
    std::size_t moved = 0;
    // The pipe is emptied before more is read, so an end of stream follows every byte before it.
    if (direction.pipe.Held() > 0) {
      switch (direction.pipe.DrainTo(direction.to->native_handle(), moved)) {
        case SpliceResult::Moved:
          continue;
        case SpliceResult::WouldBlock:
          return Await(direction, *direction.to, tcp::socket::wait_write);
        default:
          return Close();
      }
    }
    // After kTurn bytes in one call, the rest continues in a posted handler so other sessions on
    // the loop can run.
    if (turn >= kTurn) {
      auto self = shared_from_this();
      // direction is captured by reference; it is a member of the session that self keeps alive.
      boost::asio::post(context_.io, [this, self, &direction] {
        if (state_ != State::Closed) Transfer(direction);
      });
      return;
    }
    switch (direction.pipe.FillFrom(direction.from->native_handle(), moved)) {
      case SpliceResult::Moved:
        turn += moved;
        if (direction.upstream) context_.meter.CountUp(moved);
        else context_.meter.CountDown(moved);
        continue;
      case SpliceResult::WouldBlock:
        return Await(direction, *direction.from, tcp::socket::wait_read);
      case SpliceResult::Ended:
        return EndOfStream(direction);
      case SpliceResult::Failed:
        return Close();
    }
  }
}

void SocksSession::Await(Direction& direction, tcp::socket& socket, boost::asio::socket_base::wait_type wait) {
  auto self = shared_from_this();
  socket.async_wait(wait, [this, self, &direction](const error_code& error) {
    if (error || state_ == State::Closed) return Close();
    Transfer(direction);
  });
}

void SocksSession::EndOfStream(Direction& direction) {
  // Passes the end on by shutting down sending on the other socket, while the other direction
  // keeps flowing. The session closes only once both have ended.
  direction.ended = true;
  error_code ignored;
  direction.to->shutdown(tcp::socket::shutdown_send, ignored);
  if (up_.ended && down_.ended) Close();
}

void SocksSession::ReadFirstBytes(Direction& direction) {
  auto self = shared_from_this();
  // Reads into memory rather than splicing, so these bytes can be appended to the held reply.
  direction.from->async_read_some(boost::asio::buffer(firstBytes_),
                                  [this, self, &direction](const error_code& error, std::size_t bytes) {
                                    if (state_ != State::Closed) OnFirstBytes(direction, error, bytes);
                                  });
}

void SocksSession::OnFirstBytes(Direction& direction, const error_code& error, std::size_t bytes) {
  // Postpones this result while the held reply is being written, or when the destination ended
  // before sending anything. It reruns after that write, when heldReply_ is empty and
  // heldReplyWriting_ is false, so data goes to ForwardFirstBytes and an end to EndOfStream.
  if (heldReplyWriting_ || (!heldReply_.empty() && error == boost::asio::error::eof)) {
    // What the destination did must reach the client after the held reply, its end included.
    auto self = shared_from_this();
    // If the reply is already being written, SendCoalescedReplyAlone returns at once, and that
    // write's handler runs afterHeldReply_.
    afterHeldReply_ = [this, self, &direction, error, bytes] { OnFirstBytes(direction, error, bytes); };
    SendCoalescedReplyAlone();
    return;
  }
  if (error == boost::asio::error::eof) return EndOfStream(direction);
  if (error) return Close();
  // These bytes bypass the pipe, so they are metered here.
  context_.meter.CountDown(bytes);
  if (heldReply_.empty()) return ForwardFirstBytes(direction, bytes);
  // The destination's first bytes go out in one write with the held reply.
  timer_.cancel();
  reply_ = std::move(heldReply_);
  // A moved-from string need not be empty, and an empty heldReply_ is what marks the reply as
  // sent.
  heldReply_.clear();
  reply_.append(firstBytes_.data(), bytes);
  auto self = shared_from_this();
  boost::asio::async_write(client_, boost::asio::buffer(reply_),
                           [this, self, &direction](const error_code& failure, std::size_t) {
                             if (failure || state_ == State::Closed) return Close();
                             Transfer(direction);
                           });
}

// The reply went out alone before these bytes came.
void SocksSession::ForwardFirstBytes(Direction& direction, std::size_t bytes) {
  auto self = shared_from_this();
  boost::asio::async_write(*direction.to, boost::asio::buffer(firstBytes_.data(), bytes),
                           [this, self, &direction](const error_code& error, std::size_t) {
                             if (error || state_ == State::Closed) return Close();
                             Transfer(direction);
                           });
}

// The destination stayed silent (or ended): the reply goes out alone.
void SocksSession::SendCoalescedReplyAlone() {
  if (heldReply_.empty() || state_ != State::Relaying) return;
  timer_.cancel();
  reply_ = std::move(heldReply_);
  heldReply_.clear();
  // Marks the write in flight so a first read that completes meanwhile waits in afterHeldReply_.
  heldReplyWriting_ = true;
  auto self = shared_from_this();
  boost::asio::async_write(client_, boost::asio::buffer(reply_), [this, self](const error_code& error, std::size_t) {
    heldReplyWriting_ = false;
    if (error || state_ == State::Closed) return Close();
    auto next = std::move(afterHeldReply_);
    afterHeldReply_ = nullptr;
    if (next) next();
  });
}

void SocksSession::SendRequestReply(std::uint8_t code) {
  SendReply(RequestReply(code, boost::asio::ip::address_v4::any(), 0), nullptr);
}

void SocksSession::SendReply(std::string reply, std::function<void()> then) {
  reply_ = std::move(reply);
  // With the split knob, each byte is written separately with kSplitPause between writes.
  if (context_.knobs.splitReplies) return SendByte(0, std::move(then));
  auto self = shared_from_this();
  boost::asio::async_write(client_, boost::asio::buffer(reply_),
                           [this, self, then](const error_code& error, std::size_t) {
                             if (error || state_ == State::Closed || !then) return Close();
                             then();
                           });
}

void SocksSession::SendByte(std::size_t index, std::function<void()> then) {
  auto self = shared_from_this();
  boost::asio::async_write(
      client_, boost::asio::buffer(&reply_[index], 1), [this, self, index, then](const error_code& error, std::size_t) {
        if (error || state_ == State::Closed) return Close();
        if (index + 1 == reply_.size()) {
          if (!then) return Close();
          return then();
        }
        timer_.expires_after(kSplitPause);
        timer_.async_wait([this, self, index, then](const error_code& failure) {
          if (failure || state_ == State::Closed) return Close();
          SendByte(index + 1, then);
        });
      });
}

void SocksSession::Close() {
  if (state_ == State::Closed) return;
  // Set before the closes below, so handlers those closes complete see Closed and stop.
  state_ = State::Closed;
  timer_.cancel();
  if (association_) association_->Close();
  error_code ignored;
  client_.close(ignored);
  upstream_.close(ignored);
  up_.pipe.Close();
  down_.pipe.Close();
}

}  // namespace vozoviri
