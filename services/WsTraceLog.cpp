#include "WsTraceLog.h"

eTraceLogLevel WsTraceLevel(websocketpp::log::level channel, websocketpp::log::channel_type_hint::value hint) {
  using websocketpp::log::alevel;
  using websocketpp::log::elevel;
  if (hint == websocketpp::log::channel_type_hint::error) {
    switch (channel) {
      case elevel::info: return TRACE_INFO;
      case elevel::warn: return TRACE_WARNING;
      // What the library recovers from, such as a peer that ends without a closing handshake
      // (the companion's socket when its session stops): the client connects again.
      case elevel::rerror: return TRACE_WARNING;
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
