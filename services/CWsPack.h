// The texts the session socket carries to the service: the acceleration report
// (AccReportMessage) and the heartbeat (HeartbeatMessage), both compact JSON.
#pragma once

#include <string>

class CWsPack {
 public:
  // type: an AccReportKind.
  static std::string GetWsAccoline(int type);
  // {"type":0}
  static std::string GetWsHeartbeat();
};
