// AccServerMessage, a text frame of the session socket: {"code": number, "message": text}.
#pragma once

#include <string>

// The session socket state a frame gives: AccWs::kSocketRemoteStop for a stop ("code" the number
// 4001, whatever its kind of number), AccWs::kSocketServerMessage for an information message
// (its "message" text in `text`), or -1 for a frame that is dropped (no JSON object, or no
// "message" text where one is needed).
int ReadAccServerMessage(const std::string& payload, std::string& text);

constexpr int kAccRemoteStopCode = 4001;
