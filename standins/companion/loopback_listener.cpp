/*
 * ListenOnLoopback opens the acceptor, sets address reuse, binds and listens, in that order. Each
 * step runs only when the ones before it succeeded, and the first failure is reported with the
 * port that was asked for.
 */
#include "loopback_listener.h"

namespace vozoviri {

using boost::asio::ip::tcp;

bool ListenOnLoopback(tcp::acceptor& acceptor, std::uint16_t port, std::string& error) {
  boost::system::error_code failure;
  tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), port);
  acceptor.open(endpoint.protocol(), failure);
  if (!failure) acceptor.set_option(tcp::acceptor::reuse_address(true), failure);
  if (!failure) acceptor.bind(endpoint, failure);
  if (!failure) acceptor.listen(tcp::socket::max_listen_connections, failure);
  if (failure) {
    error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + failure.message();
    return false;
  }
  return true;
}

}  // namespace vozoviri
