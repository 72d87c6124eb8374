/*
 * Specialises the client loop for the session socket. Each socket callback and each accepted frame
 * fires EventlOlineAccFinish with the matching state, and the URL comes from the service settings.
 */
#include "COlineAcc.h"

#include "AccServerMessage.h"
#include "ServiceSettings.h"
#include "events/EventlOlineAccFinish.h"
#include "soui/SLog.h"

namespace AccWs {

COlineAcc::COlineAcc() {
  RegisterResultEvent<EventlOlineAccFinish>();
  InitClient();
}

COlineAcc::~COlineAcc() { FinishLoop(); }

void COlineAcc::StopLoop() {
  // The stop is requested and the I/O stopped before any close, which is the reverse of the
  // traffic socket's order.
  RequestStop();
  StopIo();
  // A connection still being made ends with the I/O; only an open one is asked to close.
  if (IsConnecting()) return;
  CloseIfOpen();
}

void COlineAcc::SendText(std::string text) { SendOnConnection(text); }

std::string COlineAcc::ConnectionUrl() { return GetServiceSettings().accSocketUrl; }

// Each connection pass begins by reporting state 0, connecting.
void COlineAcc::OnPassStarting() { FireEventlOlineAccFinish(kSocketConnecting); }

void COlineAcc::on_message(websocketpp::connection_hdl, MessagePtr message) {
  std::string text;
  int code = ReadAccServerMessage(message->get_payload(), text);
  // Dropped frames (-1) fire nothing. Only information messages are logged, while stops just fire
  // their state.
  if (code < 0) return;
  if (code == kSocketServerMessage)
    SOUI::LogWrite(SOUI::LOG_LEVEL_INFO, __FILE__, __LINE__, "AccWs::COlineAcc::on_message", "onmessage%s", text.c_str());
  FireEventlOlineAccFinish(code);
}

void COlineAcc::on_open(websocketpp::connection_hdl) { FireEventlOlineAccFinish(kSocketOpened); }

void COlineAcc::on_close(websocketpp::connection_hdl) { FireEventlOlineAccFinish(kSocketClosed); }

void COlineAcc::on_termination_handler(websocketpp::connection_hdl) { FireEventlOlineAccFinish(kSocketTerminated); }

}  // namespace AccWs
