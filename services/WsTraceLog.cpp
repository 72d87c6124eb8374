#include "WsTraceLog.h"

#include <sstream>

#include <websocketpp/transport/base/connection.hpp>

namespace {

// A read that met the end of the stream: the peer went without a closing handshake, as the
// companion does when its session stops. The library writes the code as "category:value".
bool TellsEndOfStream(const std::string& message) {
  static const std::string marker = [] {
    std::ostringstream text;
    text << websocketpp::transport::error::make_error_code(websocketpp::transport::error::eof) << " (";
    return text.str();
  }();
  return message.find(marker) != std::string::npos;
}

}  // namespace

eTraceLogLevel WsTraceLevel(websocketpp::log::level channel, websocketpp::log::channel_type_hint::value hint,
                            const std::string& message) {
  using websocketpp::log::alevel;
  using websocketpp::log::elevel;
  if (hint == websocketpp::log::channel_type_hint::error) {
    switch (channel) {
      case elevel::info: return TRACE_INFO;
      case elevel::warn: return TRACE_WARNING;
      // What the library recovers from: the client connects again. A peer's end of stream is
      // the usual end of a session (the access log's disconnect line says it as well).
      case elevel::rerror: return TellsEndOfStream(message) ? TRACE_DEBUG : TRACE_WARNING;
      case elevel::fatal: return TRACE_ERROR;
      default: return TRACE_DEBUG;  // devel, library
    }
  }
  switch (channel) {
    case alevel::connect:
    case alevel::disconnect: return TRACE_INFO;
    // A connection that could not be made: the client tries again after its pause.
    case alevel::fail: return TRACE_WARNING;
    default: return TRACE_DEBUG;
  }
}
