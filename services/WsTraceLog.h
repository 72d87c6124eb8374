// The loggers of the websocket library for the program's clients: its access and error
// channels go to the trace log, each channel at the level of what it tells, not to the
// terminal. A line of the access log reads "websocket CHANNEL: text", one of the error log
// "websocket: text".
//
// Threads: the channels are chosen before the client's loop thread starts; lines are written
// from any thread (the trace log serialises them).
#pragma once

#include <atomic>
#include <string>

#include <websocketpp/logger/levels.hpp>

#include "app/TraceLog.h"

// The trace level of a line of a channel of the library's error log (hint error) or access log.
eTraceLogLevel WsTraceLevel(websocketpp::log::level channel, websocketpp::log::channel_type_hint::value hint,
                            const std::string& message);

template <typename Concurrency, typename Names>
class WsTraceLog {
 public:
  using level = websocketpp::log::level;
  using hint_type = websocketpp::log::channel_type_hint::value;

  explicit WsTraceLog(hint_type hint = websocketpp::log::channel_type_hint::access) : m_hint(hint) {}
  WsTraceLog(level, hint_type hint) : m_hint(hint) {}

  void set_channels(level channels) {
    if (channels == Names::none) return clear_channels(Names::all);
    m_channels |= channels;
  }
  void clear_channels(level channels) { m_channels &= ~channels; }

  void write(level channel, const std::string& message) {
    if (!dynamic_test(channel)) return;
    // The error log's channel names are levels, which the trace level says already.
    if (m_hint == websocketpp::log::channel_type_hint::error)
      CTraceLog::GetInstance()->Trace(WsTraceLevel(channel, m_hint, message), "websocket: %s", message.c_str());
    else
      CTraceLog::GetInstance()->Trace(WsTraceLevel(channel, m_hint, message), "websocket %s: %s",
                                      Names::channel_name(channel), message.c_str());
  }
  void write(level channel, const char* message) { write(channel, std::string(message)); }

  constexpr bool static_test(level) const { return true; }
  bool dynamic_test(level channel) { return (m_channels & channel) != 0; }

 private:
  const hint_type m_hint;
  std::atomic<level> m_channels{0};
};
