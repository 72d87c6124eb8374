// What a SOCKS5 client sends the companion, read by a real session on a loopback connection:
// greeting, login (when the first byte asks for one), request. A CONNECT is refused once read,
// as the companion's refusal knob has it, so that no input reaches out to a destination it names;
// an ASSOCIATE opens its relay on loopback and ends with the connection.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "companion_context.h"
#include "knobs.h"
#include "request_log.h"
#include "socks_session.h"
#include "traffic_meter.h"

namespace {

using boost::asio::ip::tcp;

struct Companion {
  boost::asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)};
  vozoviri::Knobs knobs;
  vozoviri::RequestLog requests{""};
  vozoviri::TrafficMeter meter;
  vozoviri::CompanionContext context{io, knobs, requests, meter};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Companion companion;
  if (size < 1) return 0;
  companion.knobs.refuse = vozoviri::Refusal::Connect;
  companion.knobs.authRequired = data[0] & 1;
  companion.knobs.socksUser = "user";
  companion.knobs.socksPass = "password";

  boost::system::error_code error;
  tcp::socket client(companion.io);
  client.connect(companion.acceptor.local_endpoint(), error);
  // Tens of thousands of loopback connections a minute can run the ephemeral ports dry for a
  // moment; that is the harness's limit, not a finding, so the input is skipped.
  if (error) return 0;
  // Closed with a reset, so the client's side leaves no TIME_WAIT behind to use the ports up.
  client.set_option(tcp::socket::linger(true, 0), error);
  tcp::socket accepted(companion.io);
  companion.acceptor.accept(accepted, error);
  if (error) __builtin_trap();
  std::make_shared<vozoviri::SocksSession>(std::move(accepted), companion.context)->Start();

  boost::asio::write(client, boost::asio::buffer(data + 1, size - 1), error);
  client.shutdown(tcp::socket::shutdown_send, error);
  // The session must end by itself once the client has said all: the loop then runs dry.
  companion.io.restart();
  companion.io.run();
  client.close(error);
  return 0;
}
