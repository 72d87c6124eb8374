// The driver's side of the device protocol: the endpoints it has reported, its rule list, the
// answers to the I/O controls, the check and log of every record the client writes, and the
// commands of the control interface through which tests script it (see README.md).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control_server.h"
#include "device_server.h"
#include "driver_records.h"
#include "event_loop.h"
#include "rule_list.h"

namespace kestrixd {

struct Settings {
  bool refuseWrite = false;  // writes fail as the driver dispatches them
  bool zeroWrite = false;    // writes complete with 0 bytes
  std::uint32_t driverType = 2;
  bool failType = false;  // the driver-type I/O control fails
  std::set<std::uint32_t> proxyProcesses;  // record 24 completes with bytes only for these
  std::size_t inboundSize = 1 << 20;
  std::size_t outboundSize = 1 << 20;
};

class Driver {
 public:
  using Json = nlohmann::json;
  using Respond = ControlServer::Respond;

  Driver(EventLoop& loop, Settings settings);
  void Attach(DeviceServer& device);

  // The device's requests.
  Reply Control(std::uint32_t code, const Bytes& input, std::uint32_t outputLength);
  Reply Write(std::uint64_t total, const std::uint8_t* buffer, std::size_t size);
  void ClientChanged(bool open);

  // One request of the control interface.
  void Command(const Json& request, Respond respond);

 private:
  struct TcpEndpoint {
    TcpConnInfo info;
    std::uint8_t bound[kAddressSize];  // the local address the local-address I/O control gives
  };
  struct LoggedRecord {
    RecordHeader header;
    Bytes payload;
    std::string fault;
    bool refused;
    bool trimmed = false;  // its payload was let go to bound the log's memory
  };
  struct LoggedControl {
    std::uint32_t code;
    Bytes input;
    std::string fault;
  };
  struct AnswerWait {
    Respond respond;
    EventLoop::TimerId timer;
  };
  struct RecordWait {
    std::uint64_t serial;
    std::int32_t code;
    bool anyId;
    std::uint64_t id;
    std::size_t from;
    Respond respond;
    EventLoop::TimerId timer;
  };
  using Handler = void (Driver::*)(const Json&, Respond&);

  // Device side.
  Reply ProcessPath(const Bytes& input, std::uint32_t outputLength);
  Reply LocalAddress(const Bytes& input, std::uint32_t outputLength);
  std::string CheckControl(std::uint32_t code, const Bytes& input, std::uint32_t outputLength) const;
  void Apply(const RecordHeader& header, const std::uint8_t* payload);
  void Log(LoggedRecord record);
  std::u16string RulePath(std::uint32_t processId) const;

  // Control side.
  bool Deliver(std::int32_t code, std::uint64_t id, const void* payload, std::size_t size, Respond& respond);
  void Learn(std::int32_t code, std::uint64_t id);
  void WaitForAnswer(std::map<std::uint64_t, AnswerWait>& waits, std::uint64_t id, const Json& request,
                     Respond respond);
  Json RecordJson(std::size_t index) const;
  Json SettingsJson() const;
  bool FindTcp(const Json& request, Respond& respond, std::uint64_t& id);
  bool FindUdp(const Json& request, Respond& respond, std::uint64_t& id);
  std::uint64_t UdpEndpointFor(std::uint32_t processId, const std::uint8_t* local, Respond& respond, bool& failed);

  void Status(const Json&, Respond&);
  void Rules(const Json&, Respond&);
  void Records(const Json&, Respond&);
  void Controls(const Json&, Respond&);
  void WaitRecord(const Json&, Respond&);
  void Set(const Json&, Respond&);
  void Inject(const Json&, Respond&);
  void Send(const Json&, Respond&);
  void TcpConnect(const Json&, Respond&);
  void TcpEstablished(const Json&, Respond&);
  void TcpData(const Json&, Respond&);
  void TcpCanReceive(const Json&, Respond&);
  void TcpCanSend(const Json&, Respond&);
  void TcpClose(const Json&, Respond&);
  void UdpSend(const Json&, Respond&);
  void UdpReceive(const Json&, Respond&);
  void UdpConnect(const Json&, Respond&);
  void UdpCanReceive(const Json&, Respond&);
  void UdpCanSend(const Json&, Respond&);
  void UdpClose(const Json&, Respond&);
  void AddDrive(const Json&, Respond&);
  void SetProcessPath(const Json&, Respond&);
  void UdpDatagram(std::int32_t code, const Json& request, Respond& respond);
  void Empty(std::int32_t code, bool tcp, const Json& request, Respond& respond);

  EventLoop& loop_;
  Settings settings_;
  DeviceServer* device_ = nullptr;
  RuleList rules_;
  std::vector<Bytes> bindingRules_;
  std::map<std::uint64_t, TcpEndpoint> tcp_;
  std::map<std::uint64_t, UdpConnInfo> udp_;
  std::set<std::uint64_t> knownTcp_;  // every id reported, also closed ones: late records stay valid
  std::set<std::uint64_t> knownUdp_;
  std::map<std::string, std::uint64_t> udpByLocal_;
  std::uint64_t nextTcp_ = 1;
  std::uint64_t nextUdp_ = (1ull << 32) + 1;  // apart from the TCP ids, so a mix-up shows
  std::map<std::uint32_t, std::u16string> processPaths_;  // set by tests; empty fails the query
  std::vector<LoggedRecord> records_;
  std::size_t loggedBytes_ = 0;
  std::size_t trimmed_ = 0;  // records before this index have no payload any more
  std::vector<LoggedControl> controls_;
  std::map<std::uint64_t, AnswerWait> tcpAnswers_;
  std::map<std::uint64_t, AnswerWait> udpAnswers_;
  std::vector<RecordWait> recordWaits_;
  std::uint64_t nextWait_ = 1;
  static const std::map<std::string, Handler> kCommands;
};

}  // namespace kestrixd
