#include "control_commands.h"

#include <climits>
#include <cstdint>

#include "control/Replies.h"

namespace backend {
namespace {

using control::Ok;
using control::Refused;

// Whether `entry` has every member of `filter` with the same value (hits by "path" or
// "service", frames by "connection" or "text").
bool Matches(const nlohmann::json& entry, const nlohmann::json& filter) {
  for (const auto& member : filter.items()) {
    if (!entry.contains(member.key()) || entry[member.key()] != member.value()) return false;
  }
  return true;
}

}  // namespace

const control::CommandTable<ControlCommands::Handler> ControlCommands::kCommands = {
    {"status", &ControlCommands::Status},
    {"hits", &ControlCommands::Hits},
    {"frames", &ControlCommands::Frames},
    {"wait-hit", &ControlCommands::WaitHit},
    {"wait-frame", &ControlCommands::WaitFrame},
    {"push", &ControlCommands::Push},
    {"drop", &ControlCommands::Drop},
    {"refuse-handshake", &ControlCommands::RefuseHandshake},
    {"fault", &ControlCommands::Fault},
    {"clear-faults", &ControlCommands::ClearFaults},
};

void ControlCommands::Handle(const nlohmann::json& body, const Respond& respond) {
  control::Request request(body);
  const Handler* command = kCommands.Find(request);
  if (!command) return respond(request.Failure());
  (this->*(*command))(request, respond);
}

void ControlCommands::Status(control::Request&, const Respond& respond) {
  AccHub& acc = backend_.Acc();
  respond(Ok({{"port", port_},
              {"https", tls_},
              {"hits", backend_.Hits().Count()},
              {"acc", {{"open", acc.OpenCount()}, {"opened", acc.OpenedCount()}, {"refusing", acc.Refusals()},
                       {"frames", acc.Frames().Count()}}},
              {"faults", backend_.Faults().Describe()}}));
}

void ControlCommands::Hits(control::Request& request, const Respond& respond) {
  respond(Ok({{"hits", backend_.Hits().Entries(request.FlagOr("clear", false))}}));
}

void ControlCommands::Frames(control::Request& request, const Respond& respond) {
  respond(Ok({{"frames", backend_.Acc().Frames().Entries(request.FlagOr("clear", false))}}));
}

void ControlCommands::WaitHit(control::Request& request, const Respond& respond) {
  WaitFor(backend_.Hits(), request, "hit", respond);
}

void ControlCommands::WaitFrame(control::Request& request, const Respond& respond) {
  WaitFor(backend_.Acc().Frames(), request, "frame", respond);
}

void ControlCommands::Push(control::Request& request, const Respond& respond) {
  std::string text;
  if (request.Text("text", text)) {
    respond(Ok({{"sent", backend_.Acc().Push(text)}}));
  } else if (const nlohmann::json* frame = request.Member("frame")) {
    respond(Ok({{"sent", backend_.Acc().Push(frame->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))}}));
  } else {
    respond(Refused("\"push\" needs a \"text\" or a \"frame\""));
  }
}

void ControlCommands::Drop(control::Request& request, const Respond& respond) {
  respond(Ok({{"dropped", backend_.Acc().Drop(request.FlagOr("abrupt", false))}}));
}

void ControlCommands::RefuseHandshake(control::Request& request, const Respond& respond) {
  std::uint64_t count = 1;
  if (!request.OptionalNumber("count", count, LONG_MAX)) return respond(request.Failure());
  backend_.Acc().RefuseNext(static_cast<long>(count));
  respond(Ok({{"refusing", backend_.Acc().Refusals()}}));
}

void ControlCommands::Fault(control::Request& request, const Respond& respond) {
  std::string error;
  if (!backend_.Faults().Add(request.Body(), error)) return respond(Refused(error));
  respond(Ok({{"faults", backend_.Faults().Describe()}}));
}

void ControlCommands::ClearFaults(control::Request& request, const Respond& respond) {
  std::string service;
  request.Text("service", service);
  backend_.Faults().Clear(service);
  respond(Ok({{"faults", backend_.Faults().Describe()}}));
}

// {"cmd":"wait-hit"|"wait-frame","from":I,"timeout":MS,"match":{...}}: the first entry from
// index I (0) whose members include those of "match", waiting up to MS (5000) ms for it.
void ControlCommands::WaitFor(RecordLog& log, control::Request& request, const char* member,
                              const Respond& respond) {
  std::uint64_t from = 0, timeout = 5000;
  nlohmann::json filter = nlohmann::json::object();
  if (const nlohmann::json* match = request.Member("match")) filter = *match;
  if (!request.OptionalNumber("from", from) || !request.OptionalNumber("timeout", timeout, INT32_MAX) ||
      !request.Require(filter.is_object(), "match", "an object"))
    return respond(request.Failure());
  std::string name = member;
  log.Wait(
      from, [filter](const nlohmann::json& entry) { return Matches(entry, filter); },
      std::chrono::milliseconds(timeout), [respond, name](const nlohmann::json* entry) {
        if (entry) {
          respond(Ok({{name, *entry}}));
        } else {
          respond(Refused("no " + name + " came in time"));
        }
      });
}

}  // namespace backend
