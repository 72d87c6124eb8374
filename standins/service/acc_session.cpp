/*
 * Runs one /acc websocket over a plain or TLS stream. Accept finishes the handshake and lists the
 * session in the hub, then Read loops passing each message to the hub until an error; Send queues
 * text frames and WriteNext writes them one at a time from the deque's front. Each pending
 * operation holds a shared pointer to the session, and Ended, reached from a read error, Drop or
 * the destructor, takes it out of the hub at most once.
 */
#include "acc_session.h"

#include <boost/beast/core/buffers_to_string.hpp>

namespace backend {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

template <class Stream>
AccSession<Stream>::AccSession(Stream stream, AccHub& hub) : socket_(std::move(stream)), hub_(hub) {}

template <class Stream>
AccSession<Stream>::~AccSession() {
  Ended();
}

template <class Stream>
void AccSession<Stream>::Accept(beast::http::request<beast::http::string_body> request) {
  socket_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  socket_.async_accept(request, [self = this->shared_from_this()](const boost::system::error_code& error) {
    if (error) return;
    // The hub numbers the session only once the handshake succeeded, so a refused or failed
    // handshake never shows as a connection.
    self->id_ = self->hub_.Opened(self);
    self->listed_ = true;
    self->Read();
  });
}

template <class Stream>
void AccSession<Stream>::Read() {
  socket_.async_read(buffer_, [self = this->shared_from_this()](const boost::system::error_code& error, std::size_t) {
    if (error) {
      self->Ended();
      return;
    }
    self->hub_.Received(self->id_, beast::buffers_to_string(self->buffer_.data()), !self->socket_.got_text());
    // Emptied after each message, so the next read does not append to this one.
    self->buffer_.consume(self->buffer_.size());
    self->Read();
  });
}

template <class Stream>
void AccSession<Stream>::Send(const std::string& text) {
  if (closing_) return;
  outgoing_.push_back(text);
  // Only one write may be outstanding; a write already running picks up the new frame when it
  // completes.
  if (!writing_) WriteNext();
}

template <class Stream>
void AccSession<Stream>::WriteNext() {
  if (outgoing_.empty() || closing_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  socket_.text(true);
  socket_.async_write(boost::asio::buffer(outgoing_.front()),
                      [self = this->shared_from_this()](const boost::system::error_code& error, std::size_t) {
                        // The front stays in the deque until its write finishes, since the buffer
                        // being written points into it.
                        self->outgoing_.pop_front();
                        if (error) {
                          self->writing_ = false;
                          return;
                        }
                        self->WriteNext();
                      });
}

template <class Stream>
void AccSession<Stream>::Drop(bool abrupt) {
  if (closing_) return;
  closing_ = true;
  Ended();
  if (abrupt) {
    beast::get_lowest_layer(socket_).close();
    return;
  }
  // A close frame while a write is in flight would be a second write at once: the socket then
  // goes abruptly after all.
  if (writing_) {
    beast::get_lowest_layer(socket_).close();
    return;
  }
  socket_.async_close(websocket::close_code::going_away,
                      [self = this->shared_from_this()](const boost::system::error_code&) {});
}

// Leaves the hub's list of open connections at once, so a push that follows reaches no socket
// that is on its way out.
template <class Stream>
void AccSession<Stream>::Ended() {
  if (!listed_) return;
  hub_.Closed(id_);
  listed_ = false;
}

template class AccSession<PlainStream>;
template class AccSession<TlsStream>;

}  // namespace backend
