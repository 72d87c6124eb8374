// The traffic socket: while a game is accelerated, live figures from the companion's
// "ws://<host>/traffic", each frame turned into EventlTrafficFinish's three texts.
#pragma once

#include <string>

#include "WsClientLoop.h"

class CGettraffic : public WsClientLoop {
 public:
  CGettraffic();
  ~CGettraffic() override;

  // "127.0.0.1:<port>" of the companion's HTTP endpoint; set before StartLoop, not while a
  // stopped loop's thread is still finishing.
  void SetHost(std::string host);
  // Closes an open connection, stops the I/O and the loop; the thread ends within a pass.
  void StopLoop();

 private:
  std::string ConnectionUrl() override;
  void on_message(websocketpp::connection_hdl connection, MessagePtr message) override;
  void on_open(websocketpp::connection_hdl connection) override;
  void on_close(websocketpp::connection_hdl connection) override;
  void on_termination_handler(websocketpp::connection_hdl connection) override;
};
