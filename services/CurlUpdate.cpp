// The update check: the service's newest version against "config.softversion".
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <json/value.h>

#include "ApiReply.h"
#include "Curl.h"
#include "RequestMessages.h"
#include "VersionCompare.h"
#include "app/CINIConfig.h"
#include "events/EventGameAppUpdatelFinish.h"

namespace {

constexpr const char* kParseFailure = "解析失败";
constexpr const char* kNoUpdateText = "没有数据";

// The leading decimal integer (blanks and one sign allowed), 0 when no digit comes; false when
// it lies outside the signed 32-bit range.
bool LeadingInteger(const std::string& text, int& number) {
  // strtol sets errno only on overflow, so errno is cleared first to keep an earlier ERANGE from
  // failing this read; "12abc" gives 12 and "abc" gives 0.
  errno = 0;
  long value = std::strtol(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
  number = static_cast<int>(value);
  return true;
}

// Each malformed-reply path ends here, with no download address and force 0.
void FireParseFailure() { FireEventGameAppUpdatelFinish(kUpdateCheckFailed, kParseFailure, "", 0); }

}  // namespace

void Curl::ExecAppUpdate(std::string query) { ReadAppUpdateReply(get(query)); }

void Curl::ReadAppUpdateReply(const std::string& body) {
  // An empty body from get counts as no reply at all, so the network text is sent instead of the
  // parse text.
  if (body.empty()) return FireEventGameAppUpdatelFinish(kUpdateCheckFailed, kNetworkFailure, "", 0);
  Json::Value root, data;
  std::string latest;
  // Any failed step rejects the reply: no parse, no success flag, no "data" member, or no string
  // "appversion".
  if (!ParseApiReply(body, root) || !IsSuccessReply(root) || !ReadMember(root, "data", data) ||
      !ReadString(data, "appversion", latest))
    return FireParseFailure();
  std::string local = CINIConfig::getSingleton().Get("config.softversion", "");
  // The update fields are read only when the service is newer. A missing "config.softversion"
  // gives "", which is below "1" as bytes, so any latest version is offered.
  if (CompareVersions(local, latest) >= 0) return FireEventGameAppUpdatelFinish(kNoUpdate, kNoUpdateText, "", 0);
  std::string forceText, download, message;
  int force = 0;
  // "appforce" is a string whose leading integer is the force flag, e.g. "1" gives 1; a value
  // outside 32 bits fails like a missing member.
  if (!ReadString(data, "appforce", forceText) || !LeadingInteger(forceText, force) ||
      !ReadString(data, "appdownload", download) || !ReadString(data, "appmsg", message))
    return FireParseFailure();
  FireEventGameAppUpdatelFinish(kUpdateAvailable, message, download, force);
}
