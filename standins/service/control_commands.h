// The requests of the control socket (see README.md), carried out on the stand-in's state.
#pragma once

#include <cstdint>

#include "backend.h"
#include "control/CommandTable.h"
#include "control/Request.h"
#include "control_server.h"

namespace backend {

class ControlCommands {
 public:
  ControlCommands(Backend& backend, std::uint16_t port, bool tls) : backend_(backend), port_(port), tls_(tls) {}

  void Handle(const nlohmann::json& request, const ControlServer::Respond& respond);

 private:
  using Respond = ControlServer::Respond;
  using Handler = void (ControlCommands::*)(control::Request& request, const Respond& respond);

  void Status(control::Request& request, const Respond& respond);
  void Hits(control::Request& request, const Respond& respond);
  void Frames(control::Request& request, const Respond& respond);
  void WaitHit(control::Request& request, const Respond& respond);
  void WaitFrame(control::Request& request, const Respond& respond);
  void Push(control::Request& request, const Respond& respond);
  void Drop(control::Request& request, const Respond& respond);
  void RefuseHandshake(control::Request& request, const Respond& respond);
  void Fault(control::Request& request, const Respond& respond);
  void ClearFaults(control::Request& request, const Respond& respond);
  void WaitFor(RecordLog& log, control::Request& request, const char* member, const Respond& respond);

  Backend& backend_;
  const std::uint16_t port_;
  const bool tls_;
  static const control::CommandTable<Handler> kCommands;
};

}  // namespace backend
