// The session socket: connected to the service's "/acc" (the setting AccSocketUrl) for the main
// window's whole life. It carries the acceleration reports and heartbeats, and brings remote
// stops (code 4001). Every change of the connection and every message becomes
// AccWs::EventlOlineAccFinish: 0 connecting, 1 opened, 2 closed, 3 ended, 4 message, 5 stop.
#pragma once

#include <string>

#include "WsClientLoop.h"

namespace AccWs {

class COlineAcc : public WsClientLoop {
 public:
  COlineAcc();
  // Stops a loop its owner left running, then waits for the loop thread.
  ~COlineAcc() override;

  // Stops the loop and the I/O; an open connection is asked to close.
  void StopLoop();
  // One text frame; lost without a word when no connection is open.
  void SendText(std::string text);

 private:
  std::string ConnectionUrl() override;
  void OnPassStarting() override;
  void on_message(websocketpp::connection_hdl connection, MessagePtr message) override;
  void on_open(websocketpp::connection_hdl connection) override;
  void on_close(websocketpp::connection_hdl connection) override;
  void on_termination_handler(websocketpp::connection_hdl connection) override;
};

}  // namespace AccWs
