// One request of a control socket: a JSON object whose "cmd" names the command, read member by
// member. The readers never answer the request: a member that is required and missing or
// malformed makes them return false and keep the fault (the first one only), which the command
// then replies with.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace control {

// Levels of nesting, the request object's own included. Deeper requests are refused before
// they are built: no command takes more, and the reply's
// serialisation and the copies of a value recurse once per level.
constexpr int kMaxRequestDepth = 32;

// The request a line holds; false, with the fault, when it is no JSON object or nests deeper
// than kMaxRequestDepth.
bool ParseRequest(const std::string& line, nlohmann::json& request, std::string& fault);

class Request {
 public:
  using Json = nlohmann::json;

  explicit Request(const Json& body) : body_(body) {}

  const Json& Body() const { return body_; }
  bool Has(const char* key) const { return body_.contains(key); }
  // The member as it came, or null when absent.
  const Json* Member(const char* key) const;

  // Optional members: false, and the value left alone, when absent or of another kind.
  bool Text(const char* key, std::string& value) const;
  bool Number(const char* key, std::uint64_t& value) const;  // 0 and up
  bool Integer(const char* key, long long& value) const;      // of either sign
  bool Flag(const char* key, bool& value) const;
  std::uint64_t NumberOr(const char* key, std::uint64_t fallback) const;
  bool FlagOr(const char* key, bool fallback) const;

  // Required members.
  bool RequireNumber(const char* key, std::uint64_t& value, std::uint64_t limit = UINT64_MAX);
  // A number that must be in range when present; absent leaves the value (its default) alone.
  bool OptionalNumber(const char* key, std::uint64_t& value, std::uint64_t limit = UINT64_MAX);
  // Any other condition on a member: false with the fault "\"key\" must be <what>".
  bool Require(bool holds, const char* key, const char* what);
  // A request that cannot be carried out for another reason: false with that fault.
  bool Refuse(const std::string& error);

  const std::string& Fault() const { return fault_; }
  // The reply naming the first fault found.
  Json Failure() const;

 private:
  const Json& body_;
  std::string fault_;
};

}  // namespace control
