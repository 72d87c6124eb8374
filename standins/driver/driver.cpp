/*
 * Plays the driver's side of the device for tests. Control checks each I/O control against the
 * shape table, logs it with any fault, and answers the known ones from rules, binding rules,
 * process paths and settings. Write takes the one record at the start of the outbound buffer, logs
 * it, checks it against the known TCP and UDP endpoints and applies it if it conforms.
 * ClientChanged fails every wait for a client answer once the client closes the device.
 */
#include "driver.h"

#include <unistd.h>

#include <climits>
#include <cstring>

#include "record_check.h"
#include "socket_address.h"
#include "win32/ntstatus.h"
#include "win32/posix_ops.h"
#include "win32/windows_paths.h"

namespace kestrixd {
namespace {

constexpr std::uint32_t kLocalAddress = 0x220194;
constexpr std::uint32_t kProcessPath = 0x220198;
constexpr std::uint32_t kDriverType = 0x22019C;
constexpr std::uint32_t kTcpAbort = 0x2201A0;
constexpr std::uint32_t kQuestionA4 = 0x2201A4;
constexpr std::uint32_t kQueryInfo = 0x2201B8;
constexpr std::uint32_t kRulesBegin = 0x2201BC;
constexpr std::uint32_t kRulesAdd = 0x2201C0;
constexpr std::uint32_t kRulesCommit = 0x2201C4;
constexpr std::uint32_t kBindingHead = 0x2201C8;
constexpr std::uint32_t kBindingTail = 0x2201CC;
constexpr std::uint32_t kBindingClear = 0x2201D0;
constexpr std::uint32_t kRuleExHead = 0x2201D4;
constexpr std::uint32_t kRuleExTail = 0x2201D8;
constexpr std::uint32_t kRulesAddEx = 0x2201DC;

struct ControlShape {
  std::uint32_t input;
  std::uint32_t output;  // the least room the answer needs
};

// Gives each known code's exact input size and the least output room it needs; a code missing here
// is unknown.
const std::map<std::uint32_t, ControlShape>& Shapes() {
  static const std::map<std::uint32_t, ControlShape> shapes = {
      {kLocalAddress, {44, 44}},  {kProcessPath, {4, 2}},     {kDriverType, {0, 4}},
      {kTcpAbort, {8, 0}},        {kQuestionA4, {16, 4}},     {0x2201A8, {4, 0}},
      {0x2201AC, {12, 0}},        {0x2201B0, {12, 0}},        {0x2201B4, {20, 0}},
      {kQueryInfo, {4, 16}},      {kRulesBegin, {0, 0}},      {kRulesAdd, {kRuleSize, 0}},
      {kRulesCommit, {0, 0}},     {kBindingHead, {kBindingRuleSize, 0}}, {kBindingTail, {kBindingRuleSize, 0}},
      {kBindingClear, {0, 0}},    {kRuleExHead, {kRuleExSize, 0}},       {kRuleExTail, {kRuleExSize, 0}},
      {kRulesAddEx, {kRuleExSize, 0}},
  };
  return shapes;
}

// A success reports the output's size as its information.
Reply Done(Bytes output = {}) { return {STATUS_SUCCESS, output.size(), std::move(output)}; }
Reply Failed(std::int32_t status) { return {status, 0, {}}; }

std::string ImagePath(std::uint32_t processId) { return win32::posix::ExecutableOf(static_cast<pid_t>(processId)); }

}  // namespace

Driver::Driver(EventLoop& loop, Settings settings) : loop_(loop), settings_(std::move(settings)) {}

void Driver::Attach(DeviceServer& device) {
  device_ = &device;
  device_->SetBufferSizes(settings_.inboundSize, settings_.outboundSize);
}

std::string Driver::CheckControl(std::uint32_t code, const Bytes& input, std::uint32_t outputLength) const {
  auto shape = Shapes().find(code);
  if (shape == Shapes().end()) return "unknown I/O control";
  if (input.size() != shape->second.input)
    return "input of " + std::to_string(input.size()) + " bytes, expected " + std::to_string(shape->second.input);
  if (outputLength < shape->second.output)
    return "output room of " + std::to_string(outputLength) + " bytes, at least " +
           std::to_string(shape->second.output) + " needed";
  return std::string();
}

Reply Driver::Control(std::uint32_t code, const Bytes& input, std::uint32_t outputLength) {
  std::string fault = CheckControl(code, input, outputLength);
  // Every control is logged, with refused ones carrying their fault, before any answer is given.
  controls_.push_back({code, input, fault});
  if (!fault.empty())
    return Failed(Shapes().count(code) ? STATUS_INVALID_PARAMETER : STATUS_INVALID_DEVICE_REQUEST);
  switch (code) {
    case kLocalAddress:
      return LocalAddress(input, outputLength);
    case kProcessPath:
      return ProcessPath(input, outputLength);
    case kDriverType: {
      if (settings_.failType) return Failed(STATUS_INVALID_DEVICE_REQUEST);
      return Done(AsBytes(settings_.driverType));
    }
    case kQuestionA4:
      return Done(AsBytes(std::uint32_t{1}));
    case kQueryInfo: {
      Bytes info(16, 0);
      // Echoes the 4 input bytes at the start of a 16-byte answer, with the rest zero.
      std::memcpy(info.data(), input.data(), 4);
      return Done(info);
    }
    case kRulesBegin:
      rules_.Begin();
      return Done();
    case kRulesAdd:
    case kRulesAddEx:
      rules_.Stage(input);
      return Done();
    case kRulesCommit:
      rules_.Commit();
      return Done();
    case kRuleExHead:
      rules_.AddHead(input);
      return Done();
    case kRuleExTail:
      rules_.AddTail(input);
      return Done();
    case kBindingHead:
      bindingRules_.insert(bindingRules_.begin(), input);
      return Done();
    case kBindingTail:
      bindingRules_.push_back(input);
      return Done();
    case kBindingClear:
      bindingRules_.clear();
      return Done();
    default:
      return Done();  // accepted; the tests read what came in the control log
  }
}

Reply Driver::LocalAddress(const Bytes& input, std::uint32_t) {
  RecordHeader header;
  // The input is a record header followed by an address. Only a connected record of address
  // length, for a known TCP endpoint, is answered.
  std::memcpy(&header, input.data(), sizeof header);
  std::uint64_t id = header.endpointId;
  auto found = tcp_.find(id);
  if (header.code != kTcpConnected || header.length != kAddressSize || found == tcp_.end())
    return Failed(STATUS_NOT_FOUND);
  // The answer is the input's header followed by the endpoint's bound address.
  Bytes output(found->second.bound, found->second.bound + kAddressSize);
  output.insert(output.begin(), input.begin(), input.begin() + kHeaderSize);
  return Done(output);
}

Reply Driver::ProcessPath(const Bytes& input, std::uint32_t outputLength) {
  std::uint32_t processId;
  std::memcpy(&processId, input.data(), 4);
  std::u16string path;
  // A path stored in processPaths_ takes precedence over the process's executable.
  if (auto set = processPaths_.find(processId); set != processPaths_.end())
    path = set->second;
  else
    path = win32::LinuxToDevicePath(ImagePath(processId));
  if (path.empty()) return Failed(STATUS_NOT_FOUND);
  // Encoded as UTF-16 little-endian with a terminating zero. A 10-character path needs 22 bytes,
  // so 20 bytes of room fails as buffer too small.
  Bytes output((path.size() + 1) * 2, 0);
  if (output.size() > outputLength) return Failed(STATUS_BUFFER_TOO_SMALL);
  for (std::size_t i = 0; i < path.size(); ++i) {
    output[i * 2] = static_cast<std::uint8_t>(path[i]);
    output[i * 2 + 1] = static_cast<std::uint8_t>(path[i] >> 8);
  }
  return Done(output);
}

Reply Driver::Write(std::uint64_t total, const std::uint8_t* buffer, std::size_t size) {
  LoggedRecord record{};
  // The count must cover at least a header and fit in the buffer; it must also equal the header
  // plus the record's own length.
  bool framed = total >= kHeaderSize && total <= size;
  if (framed) {
    std::memcpy(&record.header, buffer, kHeaderSize);
    // The copy is capped at what was written, so a length beyond the count reads nothing past it.
    std::size_t length = std::min<std::size_t>(record.header.length, total - kHeaderSize);
    record.payload.assign(buffer + kHeaderSize, buffer + kHeaderSize + length);
    framed = kHeaderSize + static_cast<std::uint64_t>(record.header.length) == total;
  }
  // A write whose count is not that of one whole record cannot be read: it fails.
  if (!framed) {
    record.fault = "write of " + std::to_string(total) + " bytes is not one whole record in an outbound buffer of " +
                   std::to_string(size);
    record.refused = true;
    Log(std::move(record));
    return Failed(STATUS_INVALID_PARAMETER);
  }
  KnownEndpoints known{[this](std::uint64_t id) { return knownTcp_.count(id) > 0; },
                       [this](std::uint64_t id) { return knownUdp_.count(id) > 0; }};
  record.fault = CheckClientRecord(record.header, record.payload.data(), known);
  // Even a refused record stays in the log; refusal comes from settings, not from the check.
  record.refused = settings_.refuseWrite;
  RecordHeader header = record.header;
  // Read out before the record is moved into the log.
  bool conforms = record.fault.empty(), taken = !record.refused;
  Log(std::move(record));
  if (!taken) return Failed(STATUS_INVALID_DEVICE_REQUEST);
  // Only conforming records change state; a faulty record is logged but not applied.
  if (conforms) Apply(header, records_.back().payload.data());
  // Normally the write reports all 8 bytes. zeroWrite, or a proxy-process question for a process
  // id not in proxyProcesses, reports 0.
  std::uint64_t accepted = sizeof total;
  if (settings_.zeroWrite) accepted = 0;
  if (header.code == kIsProxyProcess && !settings_.proxyProcesses.count(static_cast<std::uint32_t>(header.endpointId)))
    accepted = 0;
  return {STATUS_SUCCESS, accepted, {}};
}

void Driver::Apply(const RecordHeader& header, const std::uint8_t* payload) {
  Bytes bytes(payload, payload + header.length);
  switch (header.code) {
    case kAddRuleHead:
      rules_.AddHead(std::move(bytes));
      break;
    case kAddRuleTail:
      rules_.AddTail(std::move(bytes));
      break;
    case kDeleteRules:
      rules_.Clear();
      break;
    case kTcpConnectRequest: {
      std::uint64_t id = header.endpointId;
      // Connect info is kept only for a TCP endpoint that is already known; other ids are ignored.
      if (auto found = tcp_.find(id); found != tcp_.end())
        std::memcpy(&found->second.info, payload, kTcpConnInfoSize);
      break;
    }
    default:
      break;
  }
}

void Driver::ClientChanged(bool open) {
  // Opening needs nothing; only a close ends the waits.
  if (open) return;
  // Whatever waited for this client's answer gets none.
  for (auto* waits : {&tcpAnswers_, &udpAnswers_}) {
    for (auto& [id, wait] : *waits) {
      // Each wait's timer is cancelled before its failure reply is given.
      loop_.Cancel(wait.timer);
      wait.respond({{"ok", false}, {"error", "the client closed the device"}});
    }
    waits->clear();
  }
}

std::u16string Driver::RulePath(std::uint32_t processId) const {
  std::u16string path = win32::LinuxToDrivePath(ImagePath(processId));
  for (auto& c : path)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  if (path.size() > 3 && path[1] == u':') path.erase(0, 2);
  return path;
}

}  // namespace kestrixd
