// The driver's side of the device protocol: the answers to the I/O controls, the check, log and
// effect of every record the client writes, the rule lists and the settings tests may change.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device_server.h"
#include "driver_records.h"
#include "endpoints.h"
#include "record_log.h"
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
  std::uint64_t tapAnswerMs = 3000;  // how long a tapped connect waits for the client's answer
  std::set<std::uint32_t> heldControls;  // I/O controls left unanswered, as a driver stopped in them
  std::size_t localAddressBytes = kLocalAddressQuestionSize;  // the local-address answer cut to this many bytes
};

class DriverDevice {
 public:
  DriverDevice(Settings settings, Endpoints& endpoints, RecordLog& log);
  DriverDevice(const DriverDevice&) = delete;
  DriverDevice& operator=(const DriverDevice&) = delete;

  // The device's requests.
  Reply Control(std::uint32_t code, const Bytes& input, std::uint32_t outputLength);
  Reply Write(std::uint64_t total, const std::uint8_t* buffer, std::size_t size);
  void ClientChanged(bool open);
  // A record the client has been handed; a record 12 empties its endpoint's injection slot.
  void Delivered(const RecordHeader& header);
  // Told of every record the client wrote that passed the check and was taken, once applied.
  void ListenToRecords(std::function<void(const RecordHeader&, const std::uint8_t* payload)> listener) {
    listener_ = std::move(listener);
  }
  // Told of each new match generation.
  void ListenToMatchChanges(std::function<void(std::uint32_t generation)> listener) {
    matchListener_ = std::move(listener);
  }
  // What a rule is matched against may have changed (the rules, a process's path, the drives, the
  // client): a verdict given before may not hold, and the generation moves on.
  void MatchChanged();
  std::uint32_t MatchGeneration() const { return matchGeneration_; }

  const Settings& CurrentSettings() const { return settings_; }
  void ChangeSettings(Settings settings) { settings_ = std::move(settings); }
  const RuleList& Rules() const { return rules_; }
  const std::vector<Bytes>& BindingRules() const { return bindingRules_; }
  // The image path the process-path I/O control gives for a process; "" makes it fail.
  void SetProcessPath(std::uint32_t processId, std::u16string path);
  void ForgetProcessPath(std::uint32_t processId);
  // A process's image path as rules name it: lower case, from its first backslash on.
  std::u16string RulePath(std::uint32_t processId) const;

 private:
  Reply ProcessPath(const Bytes& input, std::uint32_t outputLength);
  Reply LocalAddress(const Bytes& input);
  void Apply(const RecordHeader& header, const std::uint8_t* payload);

  Settings settings_;
  Endpoints& endpoints_;
  RecordLog& log_;
  RuleList rules_;
  std::vector<Bytes> bindingRules_;
  std::map<std::uint32_t, std::u16string> processPaths_;  // set by tests
  std::function<void(const RecordHeader&, const std::uint8_t*)> listener_;
  std::uint32_t matchGeneration_ = 1;
  std::function<void(std::uint32_t)> matchListener_;
};

}  // namespace kestrixd
