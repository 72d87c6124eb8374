// What the two websocket clients share: a websocketpp client endpoint (plain ws) with its own
// I/O context, and a loop thread that connects, runs the I/O until the connection has ended,
// pauses 1000 ms and connects again, until it is told to stop.
//
// Threads: StartLoop and StopLoop on the UI thread; RunLoop and every handler on the loop
// thread. There is at most one loop thread: a StartLoop after a StopLoop joins the former
// thread before it starts the next, and the derived destructor stops and joins it
// (FinishLoop) before the handlers' object goes. A stop is never lost: the I/O context is
// restarted and the stop flag tested under the lock that the stops take, and the pause ends
// at once on a stop. The library changes a connection's state without a lock while it reads a
// frame, so a close asked for on the UI thread is made on the loop thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include "WsTraceLog.h"

// The plain client of the library, its loggers writing to the trace log.
struct WsClientConfig : websocketpp::config::asio_client {
  using alog_type = WsTraceLog<concurrency_type, websocketpp::log::alevel>;
  using elog_type = WsTraceLog<concurrency_type, websocketpp::log::elevel>;
  struct transport_config : websocketpp::config::asio_client::transport_config {
    using alog_type = WsClientConfig::alog_type;
    using elog_type = WsClientConfig::elog_type;
  };
  using transport_type = websocketpp::transport::asio::endpoint<transport_config>;
};

class WsClientLoop {
 public:
  using Client = websocketpp::client<WsClientConfig>;
  using ConnectionPtr = Client::connection_ptr;
  using MessagePtr = Client::message_ptr;

  WsClientLoop(const WsClientLoop&) = delete;
  WsClientLoop& operator=(const WsClientLoop&) = delete;

  void StartLoop();
  bool IsLoopRunning() const { return m_loopThread.joinable() && !m_stopRequested; }

 protected:
  WsClientLoop() = default;
  virtual ~WsClientLoop();

  void InitClient();
  // The steps the clients' stops are made of.
  void CloseIfOpen();
  void StopIo();
  void RequestStop();
  bool IsConnecting();
  // The derived destructor's first step: stops the loop and waits for its thread.
  void FinishLoop();
  // One text frame on the current connection; nothing when there is none or it is not open.
  void SendOnConnection(const std::string& text);

  virtual std::string ConnectionUrl() = 0;
  // At the start of every pass, before the connection is made.
  virtual void OnPassStarting() {}
  virtual void on_message(websocketpp::connection_hdl connection, MessagePtr message) = 0;
  virtual void on_open(websocketpp::connection_hdl connection) = 0;
  virtual void on_close(websocketpp::connection_hdl connection) = 0;
  virtual void on_termination_handler(websocketpp::connection_hdl connection) = 0;

  Client m_client;
  std::string m_host;

 private:
  void RunLoop();
  void OpenConnection();
  ConnectionPtr CurrentConnection();
  bool IsCurrent(websocketpp::connection_hdl handle);

  std::mutex m_connectionMutex;  // m_connection: replaced by the loop thread, used by the UI thread
  ConnectionPtr m_connection;
  // The current connection's state as its handlers on the loop thread saw it: the library's own
  // state is written by the loop thread without a lock, so the UI thread never reads it.
  std::atomic<websocketpp::session::state::value> m_connectionState{websocketpp::session::state::closed};
  std::thread m_loopThread;
  std::atomic<bool> m_stopRequested{false};
  std::mutex m_loopMutex;  // the restart of the I/O context against the stops; the pause
  std::condition_variable m_wake;
  bool m_ioRunning = false;  // under m_loopMutex: the loop thread runs the I/O context
};
