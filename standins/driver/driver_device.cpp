/*
 * Acts as the driver end of the device, answering its I/O controls and the records the client
 * writes. Control checks each code against a table of exact input size and least output room, logs
 * it, holds it pending if the settings say so, and only then acts on it. Write takes one whole
 * record, checks and logs it, and applies the rule and connection records to the shared endpoints
 * and rule lists. Changes to what rules match against (rules, process paths, the client's open
 * state) move a match generation that a listener is told of. The endpoints and the log are
 * borrowed by reference and shared with the rest of the program.
 */
#include "driver_device.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "record_check.h"
#include "socket_address.h"
#include "win32/ntstatus.h"
#include "win32/posix_ops.h"
#include "win32/windows_paths.h"

namespace kestrixd {
namespace {

// The input size must match exactly, while the output room may be larger than the least given
// here.
struct ControlShape {
  std::uint32_t input;
  std::uint32_t output;  // the least room the answer needs
};

// Built once, on the first call. A code missing from this table is refused by Control as unknown,
// while a listed code with the wrong sizes is refused as a bad parameter.
const std::map<std::uint32_t, ControlShape>& Shapes() {
  static const std::map<std::uint32_t, ControlShape> shapes = {
      {kIoctlTcpLocalAddress, {kLocalAddressQuestionSize, kLocalAddressQuestionSize}},
      {kIoctlProcessPath, {4, 2}},
      {kIoctlDriverType, {0, 4}},
      {kIoctlTcpAbort, {8, 0}},
      {kIoctlQuestion, {kIoctlBlockSize, 4}},
      {kIoctlOneWord, {4, 0}},
      {kIoctlThreeWords, {12, 0}},
      {kIoctlThreeMoreWords, {12, 0}},
      {kIoctlWordAndBlock, {4 + kIoctlBlockSize, 0}},
      {kIoctlDriverInfo, {4, kIoctlBlockSize}},
      {kIoctlRulesBegin, {0, 0}},
      {kIoctlRulesAdd, {kRuleSize, 0}},
      {kIoctlRulesCommit, {0, 0}},
      {kIoctlBindingRuleHead, {kBindingRuleSize, 0}},
      {kIoctlBindingRuleTail, {kBindingRuleSize, 0}},
      {kIoctlBindingRulesDelete, {0, 0}},
      {kIoctlRuleExHead, {kRuleExSize, 0}},
      {kIoctlRuleExTail, {kRuleExSize, 0}},
      {kIoctlRulesExAdd, {kRuleExSize, 0}},
  };
  return shapes;
}

// The reply's byte count is the output's size, so an answer with no data reports 0 bytes.
Reply Done(Bytes output = {}) { return {STATUS_SUCCESS, output.size(), std::move(output)}; }
Reply Failed(std::int32_t status) { return {status, 0, {}}; }

std::string ImagePath(std::uint32_t processId) { return win32::posix::ExecutableOf(static_cast<pid_t>(processId)); }

// Returns an empty string when the control is acceptable, otherwise a description for the log. For
// example, kIoctlDriverType with no input and 2 bytes of room gives "output room of 2 bytes, at
// least 4 needed".
std::string CheckControl(std::uint32_t code, const Bytes& input, std::uint32_t outputLength) {
  auto shape = Shapes().find(code);
  if (shape == Shapes().end()) return "unknown I/O control";
  if (input.size() != shape->second.input)
    return "input of " + std::to_string(input.size()) + " bytes, expected " + std::to_string(shape->second.input);
  if (outputLength < shape->second.output)
    return "output room of " + std::to_string(outputLength) + " bytes, at least " +
           std::to_string(shape->second.output) + " needed";
  return std::string();
}

}  // namespace

DriverDevice::DriverDevice(Settings settings, Endpoints& endpoints, RecordLog& log)
    : settings_(std::move(settings)), endpoints_(endpoints), log_(log) {}

// The control is logged before anything else, even when it is rejected. A held code returns
// STATUS_PENDING before the switch runs, so a held rule control changes nothing.
Reply DriverDevice::Control(std::uint32_t code, const Bytes& input, std::uint32_t outputLength) {
  std::string fault = CheckControl(code, input, outputLength);
  log_.AddControl(code, input, fault);
  if (!fault.empty())
    return Failed(Shapes().count(code) ? STATUS_INVALID_PARAMETER : STATUS_INVALID_DEVICE_REQUEST);
  if (settings_.heldControls.count(code)) return Failed(STATUS_PENDING);
  switch (code) {
    case kIoctlTcpLocalAddress:
      return LocalAddress(input);
    case kIoctlProcessPath:
      return ProcessPath(input, outputLength);
    case kIoctlDriverType: {
      // With failType set, the request passes the size check but is still answered as unsupported.
      if (settings_.failType) return Failed(STATUS_INVALID_DEVICE_REQUEST);
      return Done(AsBytes(settings_.driverType));
    }
    case kIoctlQuestion:
      return Done(AsBytes(std::uint32_t{1}));
    case kIoctlDriverInfo: {
      // A fixed 16-byte answer whose bytes after the 4-byte key stay zero.
      Bytes info(kIoctlBlockSize, 0);
      std::memcpy(info.data(), input.data(), 4);  // the key, so that tests can tell the answers apart
      return Done(info);
    }
    // Of Begin, Stage and Commit, only Commit moves the match generation.
    case kIoctlRulesBegin:
      rules_.Begin();
      return Done();
    case kIoctlRulesAdd:
    // The 83-byte and 603-byte rule forms both go to the same Stage call.
    case kIoctlRulesExAdd:
      rules_.Stage(input);
      return Done();
    case kIoctlRulesCommit:
      rules_.Commit();
      MatchChanged();
      return Done();
    case kIoctlRuleExHead:
      rules_.AddHead(input);
      MatchChanged();
      return Done();
    case kIoctlRuleExTail:
      rules_.AddTail(input);
      MatchChanged();
      return Done();
    // Binding rules are kept as raw bytes and never move the match generation.
    case kIoctlBindingRuleHead:
      bindingRules_.insert(bindingRules_.begin(), input);
      return Done();
    case kIoctlBindingRuleTail:
      bindingRules_.push_back(input);
      return Done();
    case kIoctlBindingRulesDelete:
      bindingRules_.clear();
      return Done();
    default:
      return Done();  // accepted; the tests read what came in the control log
  }
}

// The input is exactly 44 bytes, a 16-byte header and then 28 address bytes, which Control has
// already checked. The answer echoes the header and then the connection's bound address, for 44
// bytes in all, and is then cut to localAddressBytes. For example, a setting of 20 keeps the
// header plus the family and port. An id not among the open connections gives STATUS_NOT_FOUND, as
// does a header with a code other than 0 or a length other than 28.
Reply DriverDevice::LocalAddress(const Bytes& input) {
  RecordHeader header;
  std::memcpy(&header, input.data(), sizeof header);
  // The id is copied out of the packed header rather than bound to a reference.
  std::uint64_t id = header.endpointId;
  auto found = endpoints_.tcp.find(id);
  if (header.code != kTcpConnected || header.length != kAddressSize || found == endpoints_.tcp.end())
    return Failed(STATUS_NOT_FOUND);
  Bytes output(found->second.bound, found->second.bound + kAddressSize);
  output.insert(output.begin(), input.begin(), input.begin() + kHeaderSize);
  // The cut uses min, so a setting larger than 44 never pads the answer.
  output.resize(std::min(output.size(), settings_.localAddressBytes));
  return Done(output);
}

// A path set by a test comes before the process's own image, and a set empty path fails. The
// answer is UTF-16 with a terminating zero unit, so a 10-unit path needs 22 bytes. Less room than
// that gives STATUS_BUFFER_TOO_SMALL.
Reply DriverDevice::ProcessPath(const Bytes& input, std::uint32_t outputLength) {
  std::uint32_t processId;
  std::memcpy(&processId, input.data(), 4);
  std::u16string path;
  if (auto set = processPaths_.find(processId); set != processPaths_.end())
    path = set->second;
  else
    path = win32::LinuxToDevicePath(ImagePath(processId));
  if (path.empty()) return Failed(STATUS_NOT_FOUND);
  Bytes output((path.size() + 1) * 2, 0);
  if (output.size() > outputLength) return Failed(STATUS_BUFFER_TOO_SMALL);
  // Each unit is written low byte first, whatever the host's byte order.
  for (std::size_t i = 0; i < path.size(); ++i) {
    output[i * 2] = static_cast<std::uint8_t>(path[i]);
    output[i * 2 + 1] = static_cast<std::uint8_t>(path[i] >> 8);
  }
  return Done(output);
}

// total is the byte count the client gives and size is the outbound buffer's length. The write is
// one record only when total covers the header, fits the buffer, and equals 16 plus the header's
// length. For example, total 20 with length 4 is framed, but with length 8 it is refused and logs
// the 4 bytes present. On success the count returned is 8, the size of total, not total itself.
Reply DriverDevice::Write(std::uint64_t total, const std::uint8_t* buffer, std::size_t size) {
  RecordLog::Record record{};
  bool framed = total >= kHeaderSize && total <= size;
  if (framed) {
    std::memcpy(&record.header, buffer, kHeaderSize);
    // The cap keeps the logged payload within the total bytes.
    std::size_t length = std::min<std::size_t>(record.header.length, total - kHeaderSize);
    record.payload.assign(buffer + kHeaderSize, buffer + kHeaderSize + length);
    // The sum is done in 64 bits, so a header length near the top of its range cannot wrap.
    framed = kHeaderSize + static_cast<std::uint64_t>(record.header.length) == total;
  }
  // A write whose count is not that of one whole record cannot be read: it fails.
  if (!framed) {
    record.fault = "write of " + std::to_string(total) + " bytes is not one whole record in an outbound buffer of " +
                   std::to_string(size);
    record.refused = true;
    log_.Add(std::move(record));
    return Failed(STATUS_INVALID_PARAMETER);
  }
  KnownEndpoints known{[this](std::uint64_t id) { return endpoints_.knownTcp.count(id) > 0; },
                       [this](std::uint64_t id) { return endpoints_.knownUdp.count(id) > 0; }};
  // A record that fails this check is still answered with success and logged with its fault; it is
  // only not applied.
  record.fault = CheckClientRecord(record.header, record.payload.data(), known);
  record.refused = settings_.refuseWrite;
  RecordHeader header = record.header;
  bool taken = !record.refused;
  // A posted inbound datagram that finds the endpoint's slot full breaks the protocol: it
  // should have waited for the record 12 of the one before. A driver with one slot drops it.
  if (taken && record.fault.empty() && header.code == kUdpReceive &&
      !endpoints_.udpSlotsFull.insert(std::uint64_t{header.endpointId}).second)
    record.fault = "inbound datagram without room: no record 12 has gone out since the last one";
  // The record takes effect before the log answers the waits for it: the requests a test sends
  // after such a wait may be answered while the log is still being written, and must find the
  // record applied.
  if (taken && record.fault.empty()) {
    Apply(header, record.payload.data());
    if (listener_) listener_(header, record.payload.data());
  }
  std::uint64_t accepted = sizeof total;
  if (settings_.zeroWrite) accepted = 0;
  // For record 24 the endpoint id field is read as a process id, and only processes in
  // proxyProcesses get a nonzero count.
  if (header.code == kIsProxyProcess && !settings_.proxyProcesses.count(static_cast<std::uint32_t>(header.endpointId)))
    accepted = 0;
  log_.Add(std::move(record));
  // A refused write is still checked and logged, but it is never applied or passed to the
  // listener.
  if (!taken) return Failed(STATUS_INVALID_DEVICE_REQUEST);
  return {STATUS_SUCCESS, accepted, {}};
}

// Only rule records and TCP connect requests change any state. A connect request for an id that is
// not an open connection has no effect.
void DriverDevice::Apply(const RecordHeader& header, const std::uint8_t* payload) {
  switch (header.code) {
    case kAddRuleHead:
      rules_.AddHead(Bytes(payload, payload + header.length));
      MatchChanged();
      break;
    case kAddRuleTail:
      rules_.AddTail(Bytes(payload, payload + header.length));
      MatchChanged();
      break;
    case kDeleteRules:
      rules_.Clear();
      MatchChanged();
      break;
    case kTcpConnectRequest: {
      std::uint64_t id = header.endpointId;
      if (auto found = endpoints_.tcp.find(id); found != endpoints_.tcp.end())
        std::memcpy(&found->second.info, payload, kTcpConnInfoSize);
      break;
    }
    default:
      break;
  }
}

// Both opening and closing empty every UDP injection slot and move the generation.
void DriverDevice::ClientChanged(bool open) {
  // Whatever waited for this client's answer gets none.
  if (!open) log_.DropAnswerWaits("the client closed the device");
  endpoints_.udpSlotsFull.clear();
  MatchChanged();
}

// Pairs with the slot check in Write: once a record 12 goes out, the next record 10 for that
// endpoint is accepted.
void DriverDevice::Delivered(const RecordHeader& header) {
  // The header is packed: its id is copied out rather than bound to a reference.
  if (header.code == kUdpCanReceive) endpoints_.udpSlotsFull.erase(std::uint64_t{header.endpointId});
}

// For example, 0xFFFFFFFF wraps to 0 and is then stepped on to 1.
void DriverDevice::MatchChanged() {
  // Never 0, which says "no generation" in a reply.
  if (++matchGeneration_ == 0) ++matchGeneration_;
  if (matchListener_) matchListener_(matchGeneration_);
}

// The generation moves because a process path changes what a rule can match.
void DriverDevice::SetProcessPath(std::uint32_t processId, std::u16string path) {
  processPaths_[processId] = std::move(path);
  MatchChanged();
}

void DriverDevice::ForgetProcessPath(std::uint32_t processId) {
  processPaths_.erase(processId);
  MatchChanged();
}

// Only ASCII A to Z are lowered. A drive prefix is dropped only when the path is longer than 3
// units, so "C:\Tools\App.exe" becomes "\tools\app.exe" but "c:\" stays as it is.
std::u16string DriverDevice::RulePath(std::uint32_t processId) const {
  std::u16string path = win32::LinuxToDrivePath(ImagePath(processId));
  for (auto& c : path)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  if (path.size() > 3 && path[1] == u':') path.erase(0, 2);
  return path;
}

}  // namespace kestrixd
