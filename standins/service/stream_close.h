// Ending a connection the same way over a plain and a TLS stream: the sessions are written once
// for both and call these.
#pragma once

#include <memory>

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace backend {

using PlainStream = boost::beast::tcp_stream;
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

// Sends the end of the stream (and over TLS its close notify first), then closes the socket;
// `owner` keeps the stream's owner alive until that is done.
void Shutdown(PlainStream& stream, const std::shared_ptr<void>& owner);
void Shutdown(TlsStream& stream, const std::shared_ptr<void>& owner);

inline const char* SchemeOf(const PlainStream&) { return "http"; }
inline const char* SchemeOf(const TlsStream&) { return "https"; }

}  // namespace backend
