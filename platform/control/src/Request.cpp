/*
 * Parses one line of JSON into a request object, refusing input that nests too deep or is not an
 * object, and reads typed members from a request body. Each typed getter returns false when the
 * member is missing or has the wrong type, leaving the output untouched. The Require, Refuse and
 * RequireNumber checks record only the first fault, which Failure turns into a reply through
 * Refused.
 */
#include "control/Request.h"

#include <climits>

#include "control/Replies.h"

namespace control {

bool ParseRequest(const std::string& line, nlohmann::json& request, std::string& fault) {
  bool tooDeep = false;
  // Returning false at a level past the bound drops the value there unbuilt.
  request = nlohmann::json::parse(
      line,
      [&tooDeep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        // The flag never clears, so once any value reaches the bound every later callback also
        // refuses, and the partial result is thrown away below.
        if (depth >= kMaxRequestDepth) tooDeep = true;
        return !tooDeep;
      },
      false);
  // Checked before is_discarded, since a parse cut short by the callback can still yield an
  // object.
  if (tooDeep) {
    request = nullptr;
    fault = "the request nests deeper than " + std::to_string(kMaxRequestDepth) + " levels";
    return false;
  }
  if (request.is_discarded() || !request.is_object()) {
    request = nullptr;
    fault = "the request is no JSON object";
    return false;
  }
  return true;
}

const Request::Json* Request::Member(const char* key) const {
  auto found = body_.find(key);
  return found == body_.end() ? nullptr : &*found;
}

bool Request::Text(const char* key, std::string& value) const {
  const Json* member = Member(key);
  if (!member || !member->is_string()) return false;
  value = member->get<std::string>();
  return true;
}

bool Request::Number(const char* key, std::uint64_t& value) const {
  const Json* member = Member(key);
  // Parsed, a number from 0 up is unsigned; made in code, it may be signed.
  if (!member || !member->is_number_integer() || (!member->is_number_unsigned() && member->get<long long>() < 0))
    return false;
  value = member->get<std::uint64_t>();
  return true;
}

bool Request::Integer(const char* key, long long& value) const {
  const Json* member = Member(key);
  if (!member || !member->is_number_integer()) return false;
  // A parsed value of 2^63 or more is unsigned and would wrap negative in long long, so it is
  // refused instead.
  if (member->is_number_unsigned() && member->get<std::uint64_t>() > static_cast<std::uint64_t>(LLONG_MAX))
    return false;
  value = member->get<long long>();
  return true;
}

bool Request::Flag(const char* key, bool& value) const {
  const Json* member = Member(key);
  if (!member || !member->is_boolean()) return false;
  value = member->get<bool>();
  return true;
}

std::uint64_t Request::NumberOr(const char* key, std::uint64_t fallback) const {
  std::uint64_t value;
  return Number(key, value) ? value : fallback;
}

bool Request::FlagOr(const char* key, bool fallback) const {
  bool value;
  return Flag(key, value) ? value : fallback;
}

bool Request::Require(bool holds, const char* key, const char* what) {
  // Only the first failed check is kept, so Failure reports the earliest problem even when later
  // checks also fail.
  if (!holds && fault_.empty()) fault_ = std::string("\"") + key + "\" must be " + what;
  return holds;
}

bool Request::Refuse(const std::string& error) {
  if (fault_.empty()) fault_ = error;
  return false;
}

bool Request::RequireNumber(const char* key, std::uint64_t& value, std::uint64_t limit) {
  std::uint64_t number;
  bool holds = Number(key, number) && number <= limit;
  // On failure `value` keeps whatever the caller put there.
  if (holds) value = number;
  return Require(holds, key, "an unsigned number in range");
}

bool Request::OptionalNumber(const char* key, std::uint64_t& value, std::uint64_t limit) {
  // An absent key passes and leaves `value` as the caller's default; a present but bad one records
  // a fault.
  return !Has(key) || RequireNumber(key, value, limit);
}

Request::Json Request::Failure() const { return Refused(fault_); }

}  // namespace control
