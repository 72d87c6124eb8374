/*
 * Turns the VOZOVIRI_ environment variables into Knobs. LoadKnobs reads them in a fixed order and
 * stops at the first one whose value it does not take, leaving the message for it in error. Knobs
 * that are unset keep the defaults of Knobs.
 */
#include "knobs.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace vozoviri {
namespace {

const char* Get(const char* name) { return std::getenv(name); }

bool ReadSwitch(const char* name, bool& value, std::string& error) {
  const char* text = Get(name);
  // Unset, empty and "0" all leave the switch at its current value, which is false by default.
  if (text == nullptr || std::string(text).empty() || std::string(text) == "0") return true;
  if (std::string(text) != "1") {
    error = std::string(name) + " takes 1 or 0";
    return false;
  }
  value = true;
  return true;
}

// A knob that takes a number of milliseconds: -1 when it is not given.
bool ReadMilliseconds(const char* name, long& value, std::string& error) {
  value = -1;
  const char* text = Get(name);
  if (text == nullptr) return true;
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  // An empty text, trailing characters such as "50ms" or a negative number each fail.
  if (*text == '\0' || *end != '\0' || value < 0) {
    error = std::string(name) + " takes a number of milliseconds";
    return false;
  }
  return true;
}

bool ReadExitAfter(Knobs& knobs, std::string& error) {
  long value = -1;
  if (!ReadMilliseconds("VOZOVIRI_EXIT_AFTER_MS", value, error)) return false;
  // Without VOZOVIRI_EXIT_AFTER_MS the marker variable is not consulted at all.
  if (value < 0) return true;
  const char* marker = Get("VOZOVIRI_EXIT_MARKER");
  if (marker == nullptr || *marker == '\0') {
    error = "VOZOVIRI_EXIT_AFTER_MS needs VOZOVIRI_EXIT_MARKER";
    return false;
  }
  knobs.exitMarker = marker;
  struct stat info {};
  // The first start leaves the marker when it exits early; the restarts then live.
  if (stat(marker, &info) != 0) knobs.exitAfterMs = value;
  return true;
}

bool ReadFrames(Knobs& knobs, std::string& error) {
  const char* path = Get("VOZOVIRI_TRAFFIC_FRAMES");
  if (path == nullptr) return true;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = std::string("cannot read VOZOVIRI_TRAFFIC_FRAMES file ") + path;
    return false;
  }
  // This is set even for an empty file, which then counts as given with no frames.
  knobs.sendFrames = true;
  for (std::string line; std::getline(file, line);) {
    // Dropping a trailing carriage return makes CRLF files give the same frames; empty lines stay
    // as empty frames.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    knobs.trafficFrames.push_back(line);
  }
  return true;
}

}  // namespace

bool LoadKnobs(Knobs& knobs, std::string& error) {
  if (!ReadSwitch("VOZOVIRI_SPLIT_REPLIES", knobs.splitReplies, error) ||
      !ReadSwitch("VOZOVIRI_COALESCE_REPLY", knobs.coalesceReply, error) ||
      !ReadExitAfter(knobs, error) || !ReadMilliseconds("VOZOVIRI_LISTEN_AFTER_MS", knobs.listenAfterMs, error) ||
      !ReadFrames(knobs, error)) {
    return false;
  }
  if (const char* refuse = Get("VOZOVIRI_REFUSE")) {
    std::string what = refuse;
    if (what == "connect") knobs.refuse = Refusal::Connect;
    else if (what == "method") knobs.refuse = Refusal::Method;
    else if (what == "associate") knobs.refuse = Refusal::Associate;
    else if (!what.empty()) {
      error = "VOZOVIRI_REFUSE takes connect, method or associate";
      return false;
    }
  }
  // When this is set to an empty value, the path stays empty and the request log writes nothing.
  if (const char* log = Get("VOZOVIRI_REQUEST_LOG")) knobs.requestLog = log;
  const char* user = Get("VOZOVIRI_SOCKS_USER");
  const char* pass = Get("VOZOVIRI_SOCKS_PASS");
  if ((user == nullptr) != (pass == nullptr)) {
    error = "VOZOVIRI_SOCKS_USER and VOZOVIRI_SOCKS_PASS go together";
    return false;
  }
  if (user != nullptr) {
    knobs.socksUser = user;
    knobs.socksPass = pass;
    // RFC 1929 carries each in one length byte.
    if (knobs.socksUser.empty() || knobs.socksUser.size() > 255 || knobs.socksPass.size() > 255) {
      error = "VOZOVIRI_SOCKS_USER must be 1 to 255 bytes, VOZOVIRI_SOCKS_PASS at most 255";
      return false;
    }
    knobs.authRequired = true;
  }
  return true;
}

}  // namespace vozoviri
