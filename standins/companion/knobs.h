// The test knobs, environment variables only (the command line is fixed by the client).
#pragma once

#include <string>
#include <vector>

namespace vozoviri {

enum class Refusal { None, Connect, Method, Associate };

struct Knobs {
  bool splitReplies = false;    // VOZOVIRI_SPLIT_REPLIES=1
  bool coalesceReply = false;   // VOZOVIRI_COALESCE_REPLY=1
  Refusal refuse = Refusal::None;  // VOZOVIRI_REFUSE=connect|method|associate
  long exitAfterMs = -1;        // VOZOVIRI_EXIT_AFTER_MS, armed while the marker is missing
  std::string exitMarker;       // VOZOVIRI_EXIT_MARKER
  long listenAfterMs = -1;      // VOZOVIRI_LISTEN_AFTER_MS: a slow start, before the ports open
  std::string requestLog;       // VOZOVIRI_REQUEST_LOG
  bool sendFrames = false;      // VOZOVIRI_TRAFFIC_FRAMES given
  std::vector<std::string> trafficFrames;
  std::string socksUser;        // VOZOVIRI_SOCKS_USER / VOZOVIRI_SOCKS_PASS
  std::string socksPass;
  bool authRequired = false;
};

// False with a message for a knob with a value it does not take; a misspelt knob must not
// quietly test nothing.
bool LoadKnobs(Knobs& knobs, std::string& error);

}  // namespace vozoviri
