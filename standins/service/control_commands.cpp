#include "control_commands.h"

#include "whole_number.h"

namespace backend {
namespace {

nlohmann::json Ok(nlohmann::json reply = nlohmann::json::object()) {
  reply["ok"] = true;
  return reply;
}

nlohmann::json Refused(const std::string& error) { return {{"ok", false}, {"error", error}}; }

bool Flag(const nlohmann::json& request, const char* name) {
  return request.contains(name) && request[name].is_boolean() && request[name].get<bool>();
}

// Whether `entry` has every member of `filter` with the same value (hits by "path" or
// "service", frames by "connection" or "text").
bool Matches(const nlohmann::json& entry, const nlohmann::json& filter) {
  for (const auto& member : filter.items()) {
    if (!entry.contains(member.key()) || entry[member.key()] != member.value()) return false;
  }
  return true;
}

}  // namespace

void ControlCommands::Handle(const nlohmann::json& request, const ControlServer::Respond& respond) {
  const std::string cmd = request["cmd"].get<std::string>();
  AccHub& acc = backend_.Acc();
  if (cmd == "status") {
    respond(Ok(Status()));
  } else if (cmd == "hits") {
    respond(Ok({{"hits", backend_.Hits().Entries(Flag(request, "clear"))}}));
  } else if (cmd == "frames") {
    respond(Ok({{"frames", acc.Frames().Entries(Flag(request, "clear"))}}));
  } else if (cmd == "wait-hit") {
    WaitFor(backend_.Hits(), request, "hit", respond);
  } else if (cmd == "wait-frame") {
    WaitFor(acc.Frames(), request, "frame", respond);
  } else if (cmd == "push") {
    if (request.contains("text") && request["text"].is_string()) {
      respond(Ok({{"sent", acc.Push(request["text"].get<std::string>())}}));
    } else if (request.contains("frame")) {
      respond(Ok({{"sent", acc.Push(request["frame"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))}}));
    } else {
      respond(Refused("\"push\" needs a \"text\" or a \"frame\""));
    }
  } else if (cmd == "drop") {
    respond(Ok({{"dropped", acc.Drop(Flag(request, "abrupt"))}}));
  } else if (cmd == "refuse-handshake") {
    const nlohmann::json count = request.value("count", nlohmann::json(1));
    if (!IsWholeNumber(count)) {
      respond(Refused("\"count\" must be a whole number"));
      return;
    }
    acc.RefuseNext(count.get<long>());
    respond(Ok({{"refusing", acc.Refusals()}}));
  } else if (cmd == "fault") {
    std::string error;
    if (!backend_.Faults().Add(request, error)) {
      respond(Refused(error));
      return;
    }
    respond(Ok({{"faults", backend_.Faults().Describe()}}));
  } else if (cmd == "clear-faults") {
    backend_.Faults().Clear(request.value("service", ""));
    respond(Ok({{"faults", backend_.Faults().Describe()}}));
  } else {
    respond(Refused("unknown command \"" + cmd + "\""));
  }
}

nlohmann::json ControlCommands::Status() {
  AccHub& acc = backend_.Acc();
  return {{"port", port_},
          {"https", tls_},
          {"hits", backend_.Hits().Count()},
          {"acc", {{"open", acc.OpenCount()}, {"opened", acc.OpenedCount()}, {"refusing", acc.Refusals()},
                   {"frames", acc.Frames().Count()}}},
          {"faults", backend_.Faults().Describe()}};
}

// {"cmd":"wait-hit"|"wait-frame","from":I,"timeout":MS,"match":{...}}: the first entry from
// index I (0) whose members include those of "match", waiting up to MS (5000) ms for it.
void ControlCommands::WaitFor(RecordLog& log, const nlohmann::json& request, const char* member,
                              const ControlServer::Respond& respond) {
  const nlohmann::json from = request.value("from", nlohmann::json(0));
  const nlohmann::json timeout = request.value("timeout", nlohmann::json(5000));
  const nlohmann::json filter = request.value("match", nlohmann::json::object());
  if (!IsWholeNumber(from) || !IsWholeNumber(timeout) || !filter.is_object()) {
    respond(Refused("\"from\" and \"timeout\" must be whole numbers, \"match\" an object"));
    return;
  }
  std::string name = member;
  log.Wait(
      from.get<std::size_t>(), [filter](const nlohmann::json& entry) { return Matches(entry, filter); },
      std::chrono::milliseconds(timeout.get<long long>()), [respond, name](const nlohmann::json* entry) {
        if (entry) {
          respond(Ok({{name, *entry}}));
        } else {
          respond(Refused("no " + name + " came in time"));
        }
      });
}

}  // namespace backend
