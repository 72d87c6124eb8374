/*
 * Specialises the client loop for the traffic socket. The host forms the URL, each frame that
 * parses fires the traffic event, and the other handlers only log.
 */
#include "CGettraffic.h"

#include "TrafficMessage.h"
#include "events/EventlTrafficFinish.h"
#include "soui/SLog.h"

namespace {

void LogAs(const char* operation, const char* text) {
  SOUI::LogWrite(SOUI::LOG_LEVEL_INFO, __FILE__, __LINE__, operation, "%s", text);
}

}  // namespace

CGettraffic::CGettraffic() {
  RegisterResultEvent<EventlTrafficFinish>();
  InitClient();
}

CGettraffic::~CGettraffic() {
  // The loop is stopped before FinishLoop runs, even when its owner has already stopped it.
  StopLoop();
  FinishLoop();
}

void CGettraffic::SetHost(std::string host) { m_host = std::move(host); }

void CGettraffic::StopLoop() {
  CloseIfOpen();
  StopIo();
  RequestStop();
}

std::string CGettraffic::ConnectionUrl() { return "ws://" + m_host + "/traffic"; }

void CGettraffic::on_message(websocketpp::connection_hdl, MessagePtr message) {
  TrafficTexts texts;
  // A frame that ReadTrafficMessage rejects fires nothing.
  if (ReadTrafficMessage(message->get_payload(), texts)) FireEventlTrafficFinish(texts.up, texts.down, texts.ms);
}

void CGettraffic::on_open(websocketpp::connection_hdl) { LogAs("CGettraffic::on_open", "on_open"); }

void CGettraffic::on_close(websocketpp::connection_hdl) { LogAs("CGettraffic::on_close", "on_close"); }

void CGettraffic::on_termination_handler(websocketpp::connection_hdl) {
  LogAs("CGettraffic::on_termination_handler", "on_termination_handler");
}
