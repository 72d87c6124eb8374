#include "stream_close.h"

namespace backend {

void Shutdown(PlainStream& stream, const std::shared_ptr<void>&) {
  boost::system::error_code ignored;
  stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  stream.close();
}

void Shutdown(TlsStream& stream, const std::shared_ptr<void>& owner) {
  // The close notify is sent without waiting for the peer's; a peer that has gone is no error.
  stream.next_layer().expires_after(std::chrono::seconds(5));
  stream.async_shutdown([&stream, owner](const boost::system::error_code&) { stream.next_layer().close(); });
}

}  // namespace backend
