// The commands of a control socket by the names a request's "cmd" gives them. Handler is the
// server's own kind of command (a function, a member function pointer).
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "control/Request.h"

namespace control {

template <typename Handler>
class CommandTable {
 public:
  CommandTable(std::initializer_list<std::pair<const std::string, Handler>> commands) : commands_(commands) {}

  // The command the request names; null, with the fault kept in the request, when it names none.
  const Handler* Find(Request& request) const {
    std::string name;
    if (!request.Text("cmd", name)) {
      request.Refuse("a request is a JSON object with \"cmd\"");
      return nullptr;
    }
    auto found = commands_.find(name);
    if (found != commands_.end()) return &found->second;
    request.Refuse("unknown command \"" + name + "\"");
    return nullptr;
  }

 private:
  std::map<std::string, Handler> commands_;
};

}  // namespace control
