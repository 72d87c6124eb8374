#include "WsClientLoop.h"

#include <chrono>
#include <exception>
#include <memory>

#include "app/TraceLog.h"

namespace {

constexpr std::chrono::milliseconds kReconnectPause(1000);

}  // namespace

WsClientLoop::~WsClientLoop() { FinishLoop(); }

void WsClientLoop::InitClient() {
  try {
    // A line per connection made, ended or failed, and the library's errors; no frame dumps.
    m_client.clear_access_channels(websocketpp::log::alevel::all);
    m_client.clear_error_channels(websocketpp::log::elevel::all);
    m_client.set_access_channels(websocketpp::log::alevel::connect | websocketpp::log::alevel::disconnect |
                                 websocketpp::log::alevel::fail);
    m_client.set_error_channels(websocketpp::log::elevel::info | websocketpp::log::elevel::warn |
                                websocketpp::log::elevel::rerror | websocketpp::log::elevel::fatal);
    m_client.init_asio();
    // A connection replaced by a later pass may still finish its close once the I/O runs again:
    // only the current connection speaks to the owner, so a late "closed" never follows "opened".
    m_client.set_message_handler([this](websocketpp::connection_hdl connection, MessagePtr message) {
      if (IsCurrent(connection)) on_message(connection, message);
    });
    m_client.set_open_handler([this](websocketpp::connection_hdl connection) {
      if (!IsCurrent(connection)) return;
      m_connectionState = websocketpp::session::state::open;
      on_open(connection);
    });
    m_client.set_close_handler([this](websocketpp::connection_hdl connection) {
      if (!IsCurrent(connection)) return;
      m_connectionState = websocketpp::session::state::closed;
      on_close(connection);
    });
  } catch (const std::exception& error) {
    CTraceLog::GetInstance()->Trace(TRACE_ERROR, "websocket client not set up: %s", error.what());
  }
}

void WsClientLoop::StartLoop() {
  if (m_loopThread.joinable()) {
    if (!m_stopRequested) return;
    m_loopThread.join();
  }
  m_stopRequested = false;
  m_loopThread = std::thread(&WsClientLoop::RunLoop, this);
}

void WsClientLoop::RunLoop() {
  while (true) {
    {
      std::lock_guard lock(m_loopMutex);
      if (m_stopRequested) return;
      m_client.get_io_service().restart();
      m_ioRunning = true;
    }
    OnPassStarting();
    OpenConnection();
    try {
      m_client.run();
    } catch (const std::exception& error) {
      CTraceLog::GetInstance()->Trace(TRACE_WARNING, "websocket I/O ended: %s", error.what());
    }
    std::unique_lock lock(m_loopMutex);
    m_ioRunning = false;
    m_wake.notify_all();
    if (m_wake.wait_for(lock, kReconnectPause, [this] { return m_stopRequested.load(); })) return;
  }
}

void WsClientLoop::OpenConnection() {
  websocketpp::lib::error_code error;
  ConnectionPtr connection = m_client.get_connection(ConnectionUrl(), error);
  {
    std::lock_guard lock(m_connectionMutex);
    m_connection = connection;
    m_connectionState = error ? websocketpp::session::state::closed : websocketpp::session::state::connecting;
  }
  if (error) {
    CTraceLog::GetInstance()->Trace(TRACE_WARNING, "websocket connection not made: %s", error.message().c_str());
    return;
  }
  connection->set_termination_handler([this](websocketpp::connection_hdl handle) {
    if (!IsCurrent(handle)) return;
    m_connectionState = websocketpp::session::state::closed;
    on_termination_handler(handle);
  });
  m_client.connect(connection);
}

WsClientLoop::ConnectionPtr WsClientLoop::CurrentConnection() {
  std::lock_guard lock(m_connectionMutex);
  return m_connection;
}

bool WsClientLoop::IsCurrent(websocketpp::connection_hdl handle) {
  ConnectionPtr current = CurrentConnection();
  return current && current == handle.lock();
}

bool WsClientLoop::IsConnecting() {
  return CurrentConnection() && m_connectionState == websocketpp::session::state::connecting;
}

// Waits until the loop thread has made the close, or has left the I/O it would make it in: a
// close left queued then is made on the old connection when the I/O runs again, or never.
void WsClientLoop::CloseIfOpen() {
  ConnectionPtr connection = CurrentConnection();
  if (!connection || m_connectionState != websocketpp::session::state::open) return;
  auto made = std::make_shared<bool>(false);  // under m_loopMutex
  boost::asio::post(m_client.get_io_service(), [this, connection, made] {
    websocketpp::lib::error_code error;
    connection->close(websocketpp::close::status::blank, "", error);
    // A connection its peer is closing at this moment is no longer open: nothing to close.
    if (error && error != websocketpp::error::make_error_code(websocketpp::error::invalid_state))
      CTraceLog::GetInstance()->Trace(TRACE_WARNING, "websocket close: %s", error.message().c_str());
    {
      std::lock_guard lock(m_loopMutex);
      *made = true;
    }
    m_wake.notify_all();
  });
  std::unique_lock lock(m_loopMutex);
  m_wake.wait(lock, [&] { return *made || !m_ioRunning; });
}

void WsClientLoop::StopIo() {
  std::lock_guard lock(m_loopMutex);
  m_client.stop();
}

// The I/O context is stopped with the flag in one step: a loop thread that restarts the
// context afterwards sees the flag, one that restarted it before has its run ended.
void WsClientLoop::RequestStop() {
  {
    std::lock_guard lock(m_loopMutex);
    m_stopRequested = true;
    m_client.stop();
  }
  m_wake.notify_all();
}

void WsClientLoop::FinishLoop() {
  if (!m_loopThread.joinable()) return;
  RequestStop();
  m_loopThread.join();
}

void WsClientLoop::SendOnConnection(const std::string& text) {
  ConnectionPtr connection = CurrentConnection();
  if (!connection) return;
  try {
    connection->send(text, websocketpp::frame::opcode::text);
  } catch (const std::exception&) {
    // A frame the library cannot take is lost like one sent while the socket reconnects.
  }
}
