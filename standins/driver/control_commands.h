// The control interface's commands (README.md lists them with their replies). Each command
// replies exactly once: at once with the reply it returns, or, when it returns none, through
// the wait it handed its reply to.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "control/CommandTable.h"
#include "control_request.h"
#include "control_server.h"
#include "device_server.h"
#include "driver_device.h"
#include "endpoints.h"
#include "record_log.h"

namespace kestrixd {

class ControlCommands {
 public:
  using Json = nlohmann::json;
  using Respond = ControlServer::Respond;

  ControlCommands(DeviceServer& device, DriverDevice& driver, Endpoints& endpoints, RecordLog& log);
  ControlCommands(const ControlCommands&) = delete;
  ControlCommands& operator=(const ControlCommands&) = delete;

  // One request of the control interface.
  void Command(const Json& request, Respond respond);

 private:
  // The reply to give now, or none when a wait gives it later.
  using Outcome = std::optional<Json>;
  using Handler = Outcome (ControlCommands::*)(ControlRequest&, Respond&);
  struct ConnectBatch;

  bool Deliver(std::int32_t code, std::uint64_t id, const void* payload, std::size_t size, ControlRequest& request);
  bool ReadConnectRequest(ControlRequest& request, TcpConnInfo& info);
  void IssueBatchConnect(const std::shared_ptr<ConnectBatch>& batch);
  bool FindTcp(ControlRequest& request, std::uint64_t& id);
  bool FindUdp(ControlRequest& request, std::uint64_t& id);
  std::optional<std::uint64_t> UdpEndpointFor(std::uint32_t processId, const std::uint8_t* local,
                                              ControlRequest& request);
  Json SettingsJson() const;

  Outcome Status(ControlRequest&, Respond&);
  Outcome Rules(ControlRequest&, Respond&);
  Outcome Records(ControlRequest&, Respond&);
  Outcome Controls(ControlRequest&, Respond&);
  Outcome WaitRecord(ControlRequest&, Respond&);
  Outcome Set(ControlRequest&, Respond&);
  Outcome Inject(ControlRequest&, Respond&);
  Outcome Send(ControlRequest&, Respond&);
  Outcome TcpConnect(ControlRequest&, Respond&);
  Outcome TcpConnectBatch(ControlRequest&, Respond&);
  Outcome TcpEstablished(ControlRequest&, Respond&);
  Outcome TcpData(ControlRequest&, Respond&);
  Outcome TcpCanReceive(ControlRequest&, Respond&);
  Outcome TcpCanSend(ControlRequest&, Respond&);
  Outcome TcpClose(ControlRequest&, Respond&);
  Outcome UdpSend(ControlRequest&, Respond&);
  Outcome UdpReceive(ControlRequest&, Respond&);
  Outcome UdpConnect(ControlRequest&, Respond&);
  Outcome UdpCanReceive(ControlRequest&, Respond&);
  Outcome UdpCanSend(ControlRequest&, Respond&);
  Outcome UdpClose(ControlRequest&, Respond&);
  Outcome AddDrive(ControlRequest&, Respond&);
  Outcome SetProcessPath(ControlRequest&, Respond&);
  Outcome UdpDatagram(std::int32_t code, ControlRequest& request);
  // A record without data (can receive, can send) for the TCP connection or the UDP socket that
  // the request names.
  enum class Flow { kTcp, kUdp };
  Outcome DeliverEmpty(std::int32_t code, Flow flow, ControlRequest& request);

  DeviceServer& device_;
  DriverDevice& driver_;
  Endpoints& endpoints_;
  RecordLog& log_;
  static const control::CommandTable<Handler> kCommands;
};

}  // namespace kestrixd
