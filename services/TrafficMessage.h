// TrafficMessage, a text frame of the companion's traffic socket: {"up": text, "down": text,
// "ms": number}, other members ignored.
#pragma once

#include <string>

struct TrafficTexts {
  std::string up;    // "up: " and the figure
  std::string down;  // "dow: " and the figure
  std::string ms;    // the latency as a 32-bit integer in decimal, then "ms"
};

// False for a payload that is no JSON object, lacks a member, holds one of another type, or
// an "ms" outside the signed 32-bit range.
bool ReadTrafficMessage(const std::string& payload, TrafficTexts& texts);
