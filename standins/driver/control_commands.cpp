/*
 * Dispatches JSON control commands to handlers that build driver records, queue them on the device
 * for its client, and keep the endpoint tables and id counters in endpoints_ in step. Command
 * finds the handler in kCommands. The handler either returns a reply at once or returns nullopt
 * after handing respond to the record log or a connect batch, which answers later. Records queued
 * through Deliver are learned by endpoints_ only once the device accepts them. Settings changes go
 * to driver_ and are mirrored as buffer sizes to device_.
 */
#include "control_commands.h"

#include <chrono>
#include <climits>
#include <cstring>

#include "control/Replies.h"
#include "hex.h"
#include "socket_address.h"
#include "win32/drives.h"
#include "win32/text.h"

namespace kestrixd {
namespace {

using Json = nlohmann::json;
// Used when a request gives no "timeout", in milliseconds.
constexpr std::uint64_t kDefaultWaitMs = 5000;

using control::Ok;
using control::Refused;

Json DoneWithId(std::uint64_t id) { return Ok({{"id", id}}); }

std::chrono::milliseconds Timeout(const ControlRequest& request) {
  return std::chrono::milliseconds(request.NumberOr("timeout", kDefaultWaitMs));
}

std::u16string Wide(const std::string& text) {
  // The first call measures how many UTF-16 units are needed and the second fills them in. A size
  // of 0 gives an empty string.
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string wide(static_cast<std::size_t>(size), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

Json TcpJson(std::uint64_t id, const TcpConnInfo& info) {
  std::uint32_t processId = info.processId, flags = info.filteringFlags;
  return Ok({{"id", id},
             {"pid", processId},
             {"flags", flags},
             {"local", FormatSocketAddress(info.localAddress)},
             {"remote", FormatSocketAddress(info.remoteAddress)}});
}

}  // namespace

// Maps each command name to its handler. "ioctls" is served by Controls and "process-path" by
// SetProcessPath.
const control::CommandTable<ControlCommands::Handler> ControlCommands::kCommands = {
    {"status", &ControlCommands::Status},
    {"rules", &ControlCommands::Rules},
    {"records", &ControlCommands::Records},
    {"ioctls", &ControlCommands::Controls},
    {"wait-record", &ControlCommands::WaitRecord},
    {"set", &ControlCommands::Set},
    {"inject", &ControlCommands::Inject},
    {"send", &ControlCommands::Send},
    {"tcp-connect", &ControlCommands::TcpConnect},
    {"tcp-connect-batch", &ControlCommands::TcpConnectBatch},
    {"tcp-established", &ControlCommands::TcpEstablished},
    {"tcp-data", &ControlCommands::TcpData},
    {"tcp-can-receive", &ControlCommands::TcpCanReceive},
    {"tcp-can-send", &ControlCommands::TcpCanSend},
    {"tcp-close", &ControlCommands::TcpClose},
    {"udp-send", &ControlCommands::UdpSend},
    {"udp-receive", &ControlCommands::UdpReceive},
    {"udp-connect", &ControlCommands::UdpConnect},
    {"udp-can-receive", &ControlCommands::UdpCanReceive},
    {"udp-can-send", &ControlCommands::UdpCanSend},
    {"udp-close", &ControlCommands::UdpClose},
    {"add-drive", &ControlCommands::AddDrive},
    {"process-path", &ControlCommands::SetProcessPath},
};

ControlCommands::ControlCommands(DeviceServer& device, DriverDevice& driver, Endpoints& endpoints, RecordLog& log)
    : device_(device), driver_(driver), endpoints_(endpoints), log_(log) {}

void ControlCommands::Command(const Json& json, Respond respond) {
  ControlRequest request(json);
  const Handler* command = kCommands.Find(request);
  // An unknown command is answered with the failure the request holds.
  if (!command) return respond(request.Failure());
  // nullopt means the handler kept respond to answer later, so Command must not answer now.
  if (Outcome reply = (this->*(*command))(request, respond)) respond(*reply);
}

Json ControlCommands::SettingsJson() const {
  const Settings& settings = driver_.CurrentSettings();
  // The keys are the same ones Set accepts, so a status reply's settings can be sent back to set.
  return {{"refuse-write", settings.refuseWrite},
          {"zero-write", settings.zeroWrite},
          {"driver-type", settings.driverType},
          {"fail-type", settings.failType},
          {"proxy-pids", settings.proxyProcesses},
          {"inbound", settings.inboundSize},
          {"outbound", settings.outboundSize},
          {"tap-answer-ms", settings.tapAnswerMs},
          {"held-ioctls", settings.heldControls},
          {"local-address-bytes", settings.localAddressBytes}};
}

ControlCommands::Outcome ControlCommands::Status(ControlRequest&, Respond&) {
  // Client presence and buffer sizes come from the device; settings come from the driver.
  return Ok({{"client", device_.HasClient()},
             {"inbound", device_.InboundSize()},
             {"outbound", device_.OutboundSize()},
             {"settings", SettingsJson()}});
}

ControlCommands::Outcome ControlCommands::Rules(ControlRequest&, Respond&) {
  Json rules = Json::array();
  // Each rule is reported as a hex string of its bytes.
  for (auto& rule : driver_.Rules().Rules()) rules.push_back(ToHex(rule));
  Json bindings = Json::array();
  for (auto& rule : driver_.BindingRules()) bindings.push_back(ToHex(rule));
  return Ok({{"rules", rules}, {"binding-rules", bindings}});
}

ControlCommands::Outcome ControlCommands::Records(ControlRequest& request, Respond&) {
  bool clear = false;
  // Flag leaves clear false when the key is absent.
  request.Flag("clear", clear);
  return Ok({{"records", log_.Records(clear)}});
}

ControlCommands::Outcome ControlCommands::Controls(ControlRequest& request, Respond&) {
  bool clear = false;
  request.Flag("clear", clear);
  return Ok({{"ioctls", log_.Controls(clear)}});
}

ControlCommands::Outcome ControlCommands::WaitRecord(ControlRequest& request, Respond& respond) {
  std::uint64_t code, id = 0;
  if (!request.RequireNumber("code", code, INT32_MAX)) return request.Failure();
  // Without "id", a record of the given code with any id satisfies the wait.
  bool anyId = !request.Has("id");
  if (!anyId && !request.RequireNumber("id", id)) return request.Failure();
  // The log takes over respond and answers later; "from" defaults to 0.
  log_.WaitRecord(static_cast<std::int32_t>(code), anyId ? std::nullopt : std::optional<std::uint64_t>(id),
                  request.NumberOr("from", 0), Timeout(request), std::move(respond));
  return std::nullopt;
}

ControlCommands::Outcome ControlCommands::Set(ControlRequest& request, Respond&) {
  // Starts from the current settings, so keys that are not given stay unchanged. Any bad key
  // returns before ChangeSettings, which leaves every setting untouched.
  Settings next = driver_.CurrentSettings();
  std::uint64_t number;
  request.Flag("refuse-write", next.refuseWrite);
  request.Flag("zero-write", next.zeroWrite);
  request.Flag("fail-type", next.failType);
  if (request.Has("driver-type")) {
    if (!request.RequireNumber("driver-type", number, UINT32_MAX)) return request.Failure();
    next.driverType = static_cast<std::uint32_t>(number);
  }
  for (auto [key, size] : {std::pair{"inbound", &next.inboundSize}, std::pair{"outbound", &next.outboundSize}}) {
    if (!request.Has(key)) continue;
    // Each size is capped at 1 << 30, that is 1073741824 bytes.
    if (!request.RequireNumber(key, number, 1ull << 30)) return request.Failure();
    *size = static_cast<std::size_t>(number);
  }
  if (request.Has("local-address-bytes")) {
    if (!request.RequireNumber("local-address-bytes", number, kLocalAddressQuestionSize)) return request.Failure();
    next.localAddressBytes = static_cast<std::size_t>(number);
  }
  if (request.Has("tap-answer-ms")) {
    // Capped at 600000 ms, ten minutes.
    if (!request.RequireNumber("tap-answer-ms", number, 600000)) return request.Failure();
    next.tapAnswerMs = number;
  }
  for (auto [key, numbers] : {std::pair{"proxy-pids", &next.proxyProcesses}, std::pair{"held-ioctls", &next.heldControls}}) {
    const Json* list = request.Member(key);
    if (!list) continue;
    if (!request.Require(list->is_array(), key, "an array of numbers")) return request.Failure();
    // A given list replaces the old one entirely, and an empty array clears it. A bad entry
    // returns with next discarded.
    numbers->clear();
    for (auto& number : *list) {
      if (!request.Require(number.is_number_unsigned() && number.get<std::uint64_t>() <= UINT32_MAX, key,
                           "an array of numbers"))
        return request.Failure();
      numbers->insert(number.get<std::uint32_t>());
    }
  }
  driver_.ChangeSettings(next);
  // The device's buffers take the new sizes right away.
  device_.SetBufferSizes(next.inboundSize, next.outboundSize);
  return Ok({{"settings", SettingsJson()}});
}

bool ControlCommands::Deliver(std::int32_t code, std::uint64_t id, const void* payload, std::size_t size,
                              ControlRequest& request) {
  std::string error;
  // On refusal, the error is stored in the request and false is returned, so callers reply with
  // request.Failure().
  if (!device_.QueueRecord(MakeRecord(code, id, payload, size), error)) return request.Refuse(error);
  // The endpoint table learns the code and id only after the record is queued.
  endpoints_.Learn(code, id);
  return true;
}

ControlCommands::Outcome ControlCommands::Inject(ControlRequest& request, Respond&) {
  Bytes bytes;
  if (!request.RequireHex("hex", bytes)) return request.Failure();
  std::uint64_t count = request.NumberOr("count", bytes.size());
  // count defaults to the number of bytes and readBytes to 8, the size of a uint64_t.
  std::uint64_t readBytes = request.NumberOr("readBytes", sizeof count);
  // Walks the concatenated records header by header and learns each one's endpoint. The loop stops
  // when fewer than kHeaderSize bytes remain, including when a length points past the end.
  // Learning happens before queueing, so it stands even if the batch is refused.
  for (std::size_t at = 0; at + kHeaderSize <= bytes.size();) {
    RecordHeader header;
    std::memcpy(&header, bytes.data() + at, kHeaderSize);
    endpoints_.Learn(header.code, header.endpointId);
    at += kHeaderSize + header.length;
  }
  std::string error;
  // The error goes into the reply directly instead of through the request.
  if (!device_.QueueBatch(std::move(bytes), count, error, readBytes)) return Refused(error);
  return Ok();
}

ControlCommands::Outcome ControlCommands::Send(ControlRequest& request, Respond&) {
  std::uint64_t code, id;
  Bytes payload;
  // The chain stops at the first failing step. "hex" is optional, so an empty payload is allowed.
  if (!request.RequireNumber("code", code, INT32_MAX) || !request.RequireNumber("id", id) ||
      !request.OptionalHex("hex", payload) ||
      !Deliver(static_cast<std::int32_t>(code), id, payload.data(), payload.size(), request))
    return request.Failure();
  return DoneWithId(id);
}

bool ControlCommands::ReadConnectRequest(ControlRequest& request, TcpConnInfo& info) {
  std::uint64_t processId;
  if (!request.RequireNumber("pid", processId, UINT32_MAX) || !request.RequireAddress("local", info.localAddress) ||
      !request.RequireAddress("remote", info.remoteAddress))
    return false;
  info.processId = static_cast<std::uint32_t>(processId);
  // direction defaults to kOutbound.
  info.direction = static_cast<std::uint8_t>(request.NumberOr("direction", kOutbound));
  info.addressFamily = AddressFamily(info.remoteAddress);
  // The process path is passed as a lambda, so Find can fetch it only when a rule needs it.
  auto match = driver_.Rules().Find({kProtocolTcp, info.processId, info.direction, info.localAddress, info.remoteAddress,
                                     [&] { return driver_.RulePath(info.processId); }});
  std::uint64_t flags;
  // An explicit "flags" wins; otherwise the matching rule's flags are used, and 0 when no rule
  // matches.
  info.filteringFlags = request.Number("flags", flags) ? static_cast<std::uint32_t>(flags) : match ? match->flags : 0;
  return true;
}

ControlCommands::Outcome ControlCommands::TcpConnect(ControlRequest& request, Respond& respond) {
  TcpConnInfo info{};
  if (!ReadConnectRequest(request, info)) return request.Failure();
  // Ids come from the counter and are never reused.
  std::uint64_t id = endpoints_.nextTcp++;
  TcpEndpoint endpoint{info, {}};
  // The bound address starts out equal to the local address.
  std::memcpy(endpoint.bound, info.localAddress, kAddressSize);
  endpoints_.tcp[id] = endpoint;
  if (!Deliver(kTcpConnectRequest, id, &info, sizeof info, request)) return request.Failure();
  // The answer to this connect request, or the timeout, is sent through respond.
  log_.WaitAnswer(kTcpConnectRequest, id, Timeout(request), std::move(respond));
  return std::nullopt;
}

// Many connect requests of one kind, `inflight` at a time, each issued as an answer comes in:
// the client's round trips, with this socket's own out of the measure.
struct ControlCommands::ConnectBatch {
  TcpConnInfo info;
  std::uint64_t count;
  std::uint64_t inflight;
  std::chrono::milliseconds timeout;
  Respond respond;
  // Set when the batch is created; the final reply reports the time since then.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::uint64_t issued = 0;
  // The batch replies only when answered catches up with issued.
  std::uint64_t answered = 0;
  // The first error only; its presence stops any more connects from going out.
  std::string failure;
};

ControlCommands::Outcome ControlCommands::TcpConnectBatch(ControlRequest& request, Respond& respond) {
  auto batch = std::make_shared<ConnectBatch>();
  std::uint64_t inflight = 1;
  // count must be at most 10,000,000 and inflight at most 4096; inflight defaults to 1.
  if (!ReadConnectRequest(request, batch->info) || !request.RequireNumber("count", batch->count, 10000000) ||
      (request.Has("inflight") && !request.RequireNumber("inflight", inflight, 4096)))
    return request.Failure();
  if (!request.Require(batch->count > 0 && inflight > 0, "count", "at least 1, as inflight") ||
      (!device_.HasClient() && !request.Refuse("no client has the device open")))
    return request.Failure();
  batch->inflight = inflight;
  batch->timeout = Timeout(request);
  batch->respond = std::move(respond);
  // Starts up to inflight connects. With count 3 and inflight 8, three go out; after that, each
  // answer issues the next.
  for (std::uint64_t i = 0; i < inflight && batch->issued < batch->count; ++i) IssueBatchConnect(batch);
  return std::nullopt;
}

void ControlCommands::IssueBatchConnect(const std::shared_ptr<ConnectBatch>& batch) {
  std::uint64_t id = endpoints_.nextTcp++;
  TcpEndpoint endpoint{batch->info, {}};
  std::memcpy(endpoint.bound, batch->info.localAddress, kAddressSize);
  endpoints_.tcp[id] = endpoint;
  ++batch->issued;
  std::string error;
  // The lambda holds the batch, so the batch lives until the last answer arrives.
  auto answered = [this, batch, id](const Json& answer) {
    // Each answered connect leaves the table, so a large batch does not grow it.
    endpoints_.tcp.erase(id);
    ++batch->answered;
    // An answer without "ok" counts as a failure. Its "error" is kept only if none was kept
    // before, with "no answer" as the default.
    if (!answer.value("ok", false) && batch->failure.empty()) batch->failure = answer.value("error", "no answer");
    // After a failure no more go out: the rest of the batch would fail the same way.
    if (batch->failure.empty() && batch->issued < batch->count) return IssueBatchConnect(batch);
    // Waits for every issued connect. Example with count 5 and inflight 2: answer 1 succeeds and
    // issues 3; answer 2 fails, and since answered 2 < issued 3, it waits; answer 3 makes it 3 of
    // 3 and sends the refusal with answered 3.
    if (batch->answered < batch->issued) return;
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - batch->started);
    Json counts = {{"answered", batch->answered}, {"us", elapsed.count()}};
    // "us" is microseconds since the batch was created.
    batch->respond(batch->failure.empty() ? Ok(counts) : Refused(batch->failure, counts));
  };
  if (!device_.QueueRecord(MakeRecord(kTcpConnectRequest, id, &batch->info, sizeof batch->info), error))
    return answered(Refused(error));
  endpoints_.Learn(kTcpConnectRequest, id);
  log_.WaitAnswer(kTcpConnectRequest, id, batch->timeout, answered);
}

bool ControlCommands::FindTcp(ControlRequest& request, std::uint64_t& id) {
  if (!request.RequireNumber("id", id)) return false;
  // For an unknown id, this returns Refuse's false with the message stored in the request.
  return endpoints_.tcp.count(id) || request.Refuse("no TCP connection " + std::to_string(id));
}

bool ControlCommands::FindUdp(ControlRequest& request, std::uint64_t& id) {
  if (!request.RequireNumber("id", id)) return false;
  return endpoints_.udp.count(id) || request.Refuse("no UDP endpoint " + std::to_string(id));
}

ControlCommands::Outcome ControlCommands::TcpEstablished(ControlRequest& request, Respond&) {
  std::uint64_t id, number;
  TcpEndpoint endpoint{};
  if (request.Has("id")) {
    if (!FindTcp(request, id)) return request.Failure();
    // Copies the stored endpoint; the overrides below are then written back into the table.
    endpoint = endpoints_.tcp[id];
  } else {
    if (!request.RequireNumber("pid", number, UINT32_MAX) ||
        !request.RequireAddress("local", endpoint.info.localAddress) ||
        !request.RequireAddress("remote", endpoint.info.remoteAddress))
      return request.Failure();
    // Without "id", a new endpoint is built from pid, local and remote, with flags defaulting to
    // kFlagFilter.
    id = endpoints_.nextTcp++;
    endpoint.info.processId = static_cast<std::uint32_t>(number);
    endpoint.info.direction = static_cast<std::uint8_t>(request.NumberOr("direction", kOutbound));
    endpoint.info.addressFamily = AddressFamily(endpoint.info.remoteAddress);
    endpoint.info.filteringFlags = kFlagFilter;
    std::memcpy(endpoint.bound, endpoint.info.localAddress, kAddressSize);
  }
  if (request.Number("flags", number)) endpoint.info.filteringFlags = static_cast<std::uint32_t>(number);
  // "bound" replaces the bound address, which otherwise stays the local address or the stored
  // value.
  if (request.Has("bound") && !request.RequireAddress("bound", endpoint.bound)) return request.Failure();
  // The endpoint is stored before delivery, so an override persists even if the record is refused.
  endpoints_.tcp[id] = endpoint;
  if (!Deliver(kTcpConnected, id, &endpoint.info, sizeof endpoint.info, request)) return request.Failure();
  return TcpJson(id, endpoint.info);
}

ControlCommands::Outcome ControlCommands::TcpData(ControlRequest& request, Respond&) {
  std::uint64_t id;
  Bytes data;
  std::string direction = "in";
  request.Text("direction", direction);
  if (!FindTcp(request, id) || !request.OptionalHex("data", data) ||
      !request.Require(direction == "in" || direction == "out", "direction", "\"in\" or \"out\""))
    return request.Failure();
  // Data over kMaxData is refused before anything is queued.
  if (data.size() > kMaxData) return Refused("more than 131072 data bytes in one record");
  // "in" sends kTcpReceive and "out" sends kTcpSend.
  if (!Deliver(direction == "in" ? kTcpReceive : kTcpSend, id, data.data(), data.size(), request))
    return request.Failure();
  return DoneWithId(id);
}

ControlCommands::Outcome ControlCommands::DeliverEmpty(std::int32_t code, Flow flow, ControlRequest& request) {
  std::uint64_t id;
  // flow decides which table the id must be in; the record has no payload.
  if (!(flow == Flow::kTcp ? FindTcp(request, id) : FindUdp(request, id)) || !Deliver(code, id, nullptr, 0, request))
    return request.Failure();
  return DoneWithId(id);
}

ControlCommands::Outcome ControlCommands::TcpCanReceive(ControlRequest& request, Respond&) {
  return DeliverEmpty(kTcpCanReceive, Flow::kTcp, request);
}
ControlCommands::Outcome ControlCommands::TcpCanSend(ControlRequest& request, Respond&) {
  return DeliverEmpty(kTcpCanSend, Flow::kTcp, request);
}
ControlCommands::Outcome ControlCommands::UdpCanReceive(ControlRequest& request, Respond&) {
  return DeliverEmpty(kUdpCanReceive, Flow::kUdp, request);
}
ControlCommands::Outcome ControlCommands::UdpCanSend(ControlRequest& request, Respond&) {
  return DeliverEmpty(kUdpCanSend, Flow::kUdp, request);
}

ControlCommands::Outcome ControlCommands::TcpClose(ControlRequest& request, Respond&) {
  std::uint64_t id;
  Bytes block;
  if (!FindTcp(request, id) || !request.OptionalHex("block", block) ||
      !Deliver(kTcpClosed, id, block.data(), block.size(), request))
    return request.Failure();
  // The endpoint is removed only after its close record is queued.
  endpoints_.tcp.erase(id);
  return DoneWithId(id);
}

ControlCommands::Outcome ControlCommands::UdpClose(ControlRequest& request, Respond&) {
  std::uint64_t id;
  Bytes block;
  if (!FindUdp(request, id) || !request.OptionalHex("block", block) ||
      !Deliver(kUdpClosed, id, block.data(), block.size(), request))
    return request.Failure();
  auto& byLocal = endpoints_.udpByLocal;
  // Removes every local-address key that points to this id; erase returns the next iterator.
  for (auto it = byLocal.begin(); it != byLocal.end();) it = it->second == id ? byLocal.erase(it) : ++it;
  endpoints_.udp.erase(id);
  return DoneWithId(id);
}

// The endpoint bound to this local address, reported with record 8 when it is new.
std::optional<std::uint64_t> ControlCommands::UdpEndpointFor(std::uint32_t processId, const std::uint8_t* local,
                                                             ControlRequest& request) {
  // Keyed by the formatted local address. An endpoint already there is reused with no record, and
  // the given pid is then ignored.
  std::string key = FormatSocketAddress(local);
  if (auto found = endpoints_.udpByLocal.find(key); found != endpoints_.udpByLocal.end()) return found->second;
  UdpConnInfo info{};
  info.processId = processId;
  info.addressFamily = AddressFamily(local);
  std::memcpy(info.localAddress, local, kAddressSize);
  std::uint64_t id = endpoints_.nextUdp++;
  // The tables change only once kUdpCreated is queued; a refused delivery still uses up the id.
  if (!Deliver(kUdpCreated, id, &info, sizeof info, request)) return std::nullopt;
  endpoints_.udp[id] = info;
  endpoints_.udpByLocal[key] = id;
  return id;
}

ControlCommands::Outcome ControlCommands::UdpDatagram(std::int32_t code, ControlRequest& request) {
  std::uint8_t remote[kAddressSize];
  Bytes data, options;
  std::uint64_t id;
  if (!request.RequireAddress("remote", remote) || !request.OptionalHex("data", data) ||
      !request.OptionalHex("options", options))
    return request.Failure();
  // Only the data is checked against kMaxData; options are not counted.
  if (data.size() > kMaxData) return Refused("more than 131072 data bytes in one datagram");
  if (request.Has("id")) {
    if (!FindUdp(request, id)) return request.Failure();
  } else {
    std::uint64_t processId;
    std::uint8_t local[kAddressSize];
    if (!request.RequireNumber("pid", processId, UINT32_MAX) || !request.RequireAddress("local", local))
      return request.Failure();
    std::optional<std::uint64_t> endpoint = UdpEndpointFor(static_cast<std::uint32_t>(processId), local, request);
    if (!endpoint) return request.Failure();
    id = *endpoint;
  }
  // "options-flags" is truncated to 32 bits by the cast.
  std::uint32_t optionFlags = static_cast<std::uint32_t>(request.NumberOr("options-flags", 0));
  std::uint32_t optionLength = static_cast<std::uint32_t>(options.size());
  // Payload layout: a kDatagramHeaderSize header holding the remote address at the start and the
  // option flags and option length at their offsets, then the option bytes, then the data.
  Bytes payload(kDatagramHeaderSize);
  std::memcpy(payload.data(), remote, kAddressSize);
  std::memcpy(payload.data() + kDatagramOptionsFlagsOffset, &optionFlags, sizeof optionFlags);
  std::memcpy(payload.data() + kDatagramOptionsLengthOffset, &optionLength, sizeof optionLength);
  payload.insert(payload.end(), options.begin(), options.end());
  payload.insert(payload.end(), data.begin(), data.end());
  if (!Deliver(code, id, payload.data(), payload.size(), request)) return request.Failure();
  return DoneWithId(id);
}

ControlCommands::Outcome ControlCommands::UdpSend(ControlRequest& request, Respond&) {
  return UdpDatagram(kUdpSend, request);
}
ControlCommands::Outcome ControlCommands::UdpReceive(ControlRequest& request, Respond&) {
  return UdpDatagram(kUdpReceive, request);
}

ControlCommands::Outcome ControlCommands::UdpConnect(ControlRequest& request, Respond& respond) {
  UdpConnRequest connect{};
  std::uint64_t id, number;
  if (!request.RequireAddress("remote", connect.remoteAddress)) return request.Failure();
  if (request.Has("id")) {
    if (!FindUdp(request, id)) return request.Failure();
    // With "id", the pid and local address come from the stored endpoint. Otherwise they come from
    // the request, and the endpoint is found or created for them.
    connect.processId = endpoints_.udp[id].processId;
    std::memcpy(connect.localAddress, endpoints_.udp[id].localAddress, kAddressSize);
  } else {
    if (!request.RequireNumber("pid", number, UINT32_MAX) || !request.RequireAddress("local", connect.localAddress))
      return request.Failure();
    connect.processId = static_cast<std::uint32_t>(number);
    std::optional<std::uint64_t> endpoint = UdpEndpointFor(connect.processId, connect.localAddress, request);
    if (!endpoint) return request.Failure();
    id = *endpoint;
  }
  connect.addressFamily = AddressFamily(connect.remoteAddress);
  // UDP connects are always matched as outbound.
  auto match = driver_.Rules().Find({kProtocolUdp, connect.processId, kOutbound, connect.localAddress, connect.remoteAddress,
                                     [&] { return driver_.RulePath(connect.processId); }});
  connect.filteringFlags = request.Number("flags", number) ? static_cast<std::uint32_t>(number)
                           : match                          ? match->flags
                                                            : 0;
  if (!Deliver(kUdpConnectRequest, id, &connect, sizeof connect, request)) return request.Failure();
  // The answer is awaited just as for tcp-connect.
  log_.WaitAnswer(kUdpConnectRequest, id, Timeout(request), std::move(respond));
  return std::nullopt;
}

ControlCommands::Outcome ControlCommands::AddDrive(ControlRequest& request, Respond&) {
  std::string drive, device, folder, link;
  // drive, device and folder must all be given; "link" is optional, and an empty link is passed as
  // null.
  if (!request.Require(request.Text("drive", drive) && request.Text("device", device) && request.Text("folder", folder),
                       "drive", "given with \"device\" and \"folder\""))
    return request.Failure();
  request.Text("link", link);
  std::u16string wideDrive = Wide(drive), wideDevice = Wide(device), wideLink = Wide(link);
  win32test::AddDrive(wideDrive.c_str(), wideDevice.c_str(), link.empty() ? nullptr : wideLink.c_str(),
                      static_cast<UINT>(request.NumberOr("type", DRIVE_FIXED)), folder.c_str());
  // The driver is told that drive matching changed once the drive is added.
  driver_.MatchChanged();
  return Ok();
}

ControlCommands::Outcome ControlCommands::SetProcessPath(ControlRequest& request, Respond&) {
  std::uint64_t processId;
  std::string path;
  if (!request.RequireNumber("pid", processId, UINT32_MAX)) return request.Failure();
  // With "path" the process path is set; without it, the stored path is forgotten.
  if (request.Text("path", path))
    driver_.SetProcessPath(static_cast<std::uint32_t>(processId), Wide(path));
  else
    driver_.ForgetProcessPath(static_cast<std::uint32_t>(processId));
  return Ok();
}

}  // namespace kestrixd
