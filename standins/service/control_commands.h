// The requests of the control socket (see README.md), carried out on the stand-in's state.
#pragma once

#include <cstdint>

#include "backend.h"
#include "control_server.h"

namespace backend {

class ControlCommands {
 public:
  ControlCommands(Backend& backend, std::uint16_t port, bool tls) : backend_(backend), port_(port), tls_(tls) {}

  void Handle(const nlohmann::json& request, const ControlServer::Respond& respond);

 private:
  nlohmann::json Status();
  void WaitFor(RecordLog& log, const nlohmann::json& request, const char* member, const ControlServer::Respond& respond);

  Backend& backend_;
  const std::uint16_t port_;
  const bool tls_;
};

}  // namespace backend
