/*
 * Keeps the faults set through the control socket, oldest first. Add checks a request with
 * CheckSpec against the route and kind tables and appends it. Take is called once per hit; it
 * hands back every fault whose route and match fit and counts limited ones down. Clear and
 * Describe drop and report faults. A spec is stored without its "cmd" and "service" members, and
 * the route is kept beside it.
 */
#include "fault_plan.h"

#include <algorithm>

#include "whole_number.h"

namespace backend {
namespace {

const char* const kApiServices[] = {"App.Jorvick.GamesLogin", "App.Jorvick.getcode", "Jorvick.GetServerUserPass",
                                    "Jorvick.GetData", "Client.appupdate"};
const char* const kFileRoutes[] = {"icons", "avatar", "wxlogin"};
// Kinds that change the bytes or the timing of any reply; the others edit an API reply's JSON.
const char* const kTransportKinds[] = {"status", "empty-body", "not-json", "delay", "drip", "declared-length", "huge-gzip"};
const char* const kReplyKinds[] = {"ret-string", "wrong-type", "missing-field", "set"};
const char* const kGameListKinds[] = {"empty-gamelist", "bad-gamelist", "gamelist-text"};

// Compares each const char* entry to name through std::string's operator==.
template <class List>
bool Contains(const List& list, const std::string& name) {
  return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// A key that is absent passes; a present one must be a whole number.
bool HasOptionalWhole(const nlohmann::json& spec, const char* key) {
  return !spec.contains(key) || IsWholeNumber(spec[key]);
}

// Tests run in order and the first failure sets error. So an unknown route is reported before an
// unknown kind, and {"kind":"set"} on "icons" fails as API-only before its missing field is
// noticed.
bool CheckSpec(const std::string& route, const nlohmann::json& spec, std::string& error) {
  const std::string kind = spec.value("kind", "");
  const bool api = FaultPlan::IsApiService(route);
  if (!api && !Contains(kFileRoutes, route)) {
    error = "unknown service \"" + route + "\"";
  } else if (!Contains(kTransportKinds, kind) && !Contains(kReplyKinds, kind) && !Contains(kGameListKinds, kind)) {
    error = "unknown fault kind \"" + kind + "\"";
  } else if (Contains(kReplyKinds, kind) && !api) {
    error = "\"" + kind + "\" edits API replies only";
  } else if (Contains(kGameListKinds, kind) && route != "Jorvick.GetData") {
    error = "\"" + kind + "\" applies to Jorvick.GetData only";
  } else if ((kind == "wrong-type" || kind == "missing-field" || kind == "set") &&
             !(spec.contains("field") && spec["field"].is_string() && !spec["field"].get<std::string>().empty())) {
    error = "\"" + kind + "\" needs a \"field\"";
  } else if (kind == "set" && !spec.contains("value")) {
    error = "\"set\" needs a \"value\"";
  } else if (kind == "delay" && !(spec.contains("ms") && IsWholeNumber(spec["ms"]))) {
    error = "\"delay\" needs \"ms\", a whole number";
  } else if (kind == "drip" && !(HasOptionalWhole(spec, "ms") && HasOptionalWhole(spec, "bytes") && spec.value("bytes", 1) > 0)) {
    error = "\"drip\" takes \"ms\" and \"bytes\" (more than 0), whole numbers";
  } else if ((kind == "declared-length" || kind == "huge-gzip") && !(spec.contains("bytes") && IsWholeNumber(spec["bytes"]))) {
    error = "\"" + kind + "\" needs \"bytes\", a whole number";
  } else if (kind == "status" && spec.contains("status") &&
             !(IsWholeNumber(spec["status"]) && spec["status"] >= 100 && spec["status"] <= 999)) {
    error = "\"status\" must be an HTTP status code";
  } else if (kind == "gamelist-text" && !(spec.contains("text") && spec["text"].is_string())) {
    error = "\"gamelist-text\" needs a \"text\"";
  } else if (spec.contains("count") && !IsWholeNumber(spec["count"])) {
    error = "\"count\" must be a whole number";
  } else {
    return true;
  }
  return false;
}

}  // namespace

bool FaultPlan::IsApiService(const std::string& route) { return Contains(kApiServices, route); }

bool FaultPlan::Add(const nlohmann::json& request, std::string& error) {
  const std::string route = request.value("service", "");
  nlohmann::json spec = request;
  spec.erase("cmd");
  spec.erase("service");
  if (!CheckSpec(route, spec, error)) return false;
  // A missing count becomes -1, meaning until cleared. A count of 0 passes the checks but stores
  // nothing, and Add still returns true.
  const long remaining = spec.contains("count") ? spec["count"].get<long>() : -1;
  if (remaining != 0) faults_.push_back({route, spec, remaining});
  return true;
}

void FaultPlan::Clear(const std::string& route) {
  // An empty route matches every fault, so Clear("") empties the plan.
  faults_.remove_if([&](const Fault& fault) { return route.empty() || fault.route == route; });
}

nlohmann::json FaultPlan::Describe() const {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& fault : faults_) {
    nlohmann::json entry = fault.spec;
    entry["service"] = fault.route;
    // Only limited faults show a count, and it is the hits still left, not the number first asked
    // for.
    if (fault.remaining >= 0) entry["count"] = fault.remaining;
    list.push_back(entry);
  }
  return list;
}

std::vector<nlohmann::json> FaultPlan::Take(const std::string& route, const std::string& target) {
  std::vector<nlohmann::json> taken;
  for (auto it = faults_.begin(); it != faults_.end();) {
    // An absent match is the empty text, which find locates at 0 in any target, so such a fault
    // fits every hit of its route.
    const std::string match = it->spec.value("match", "");
    if (it->route != route || target.find(match) == std::string::npos) {
      ++it;
      continue;
    }
    taken.push_back(it->spec);
    // A negative remaining is never counted down. A fault with count 2 is taken on two hits and
    // erased on the second, with erase handing back the next element.
    if (it->remaining > 0 && --it->remaining == 0) {
      it = faults_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

}  // namespace backend
