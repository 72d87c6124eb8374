// The fault knobs of the control socket: per route (an API service, "icons", "avatar",
// "wxlogin"), faults that shape the next replies, each for a number of hits or until cleared.
//
//   {"kind":"status","status":500}          HTTP status other than 200 (500 unless given)
//   {"kind":"empty-body"}                   status 200 with an empty body
//   {"kind":"not-json"}                     status 200 with an HTML error page
//   {"kind":"delay","ms":N}                 the reply is held back N ms
//   {"kind":"drip","ms":N,"bytes":B}        the body is written B (1) bytes at a time, N (500) ms apart
//   {"kind":"declared-length","bytes":N}    the header declares N bytes; the rest never comes
//   {"kind":"huge-gzip","bytes":N}          status 200, a gzip body that decodes to N zero bytes
//   {"kind":"ret-string"}                   "ret" is the text "200"
//   {"kind":"wrong-type","field":P}         the value at P turns into another JSON type
//   {"kind":"missing-field","field":P}      the value at P is removed
//   {"kind":"set","field":P,"value":V}      the value at P becomes V
//   {"kind":"empty-gamelist"}               "gamelis" is the empty text
//   {"kind":"bad-gamelist"}                 "gamelis" is text the library cannot decipher
//   {"kind":"gamelist-text","text":T}       "gamelis" enciphers T in place of the game list
//
// P is a dotted path into the reply, array elements by their index: "data.port",
// "data.websoft.webyoux", "data.gamelis.0.id" (the game list before it is enciphered).
// "count" limits a fault to that many hits; "match" to hits whose target contains that text.
#pragma once

#include <list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace backend {

class FaultPlan {
 public:
  // Adds the fault `request` describes; false with `error` when it names no route or kind.
  bool Add(const nlohmann::json& request, std::string& error);
  // Drops the faults of `route`, or all of them when it is empty.
  void Clear(const std::string& route);
  nlohmann::json Describe() const;
  // The faults that apply to this hit, oldest first; each one's count goes down by one.
  std::vector<nlohmann::json> Take(const std::string& route, const std::string& target);

  static bool IsApiService(const std::string& route);

 private:
  struct Fault {
    std::string route;
    nlohmann::json spec;
    long remaining;  // hits still to shape; negative: until cleared
  };
  std::list<Fault> faults_;
};

}  // namespace backend
