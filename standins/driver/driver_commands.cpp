// The control interface's commands (README.md lists them with their replies).
#include <chrono>
#include <cstring>

#include "driver.h"
#include "hex.h"
#include "socket_address.h"
#include "win32/drives.h"
#include "win32/text.h"

namespace kestrixd {
namespace {

using Json = nlohmann::json;
// Used as the "timeout" in milliseconds by wait-record, tcp-connect and udp-connect when the
// request gives none or gives one that is not an unsigned number.
constexpr std::uint64_t kDefaultWaitMs = 5000;
// Long runs pass much data: the oldest payloads go once the log holds this much.
constexpr std::size_t kLogBytes = 256u << 20;

// Every error reply has the same shape, "ok" false plus "error". It returns void, so handlers can
// end with `return Fail(...)`.
void Fail(ControlServer::Respond& respond, const std::string& error) { respond({{"ok", false}, {"error", error}}); }

// Accepts only an unsigned JSON integer. A missing key, a negative number, a float or a string all
// give false and leave value untouched.
bool Number(const Json& request, const char* key, std::uint64_t& value) {
  auto found = request.find(key);
  if (found == request.end() || !found->is_number_unsigned()) return false;
  value = found->get<std::uint64_t>();
  return true;
}

// Accepts only a JSON string, and leaves value untouched otherwise.
bool Text(const Json& request, const char* key, std::string& value) {
  auto found = request.find(key);
  if (found == request.end() || !found->is_string()) return false;
  value = found->get<std::string>();
  return true;
}

// Accepts only a JSON boolean. Set relies on value being left untouched when the key is absent, so
// that setting keeps its prior value.
bool Flag(const Json& request, const char* key, bool& value) {
  auto found = request.find(key);
  if (found == request.end() || !found->is_boolean()) return false;
  value = found->get<bool>();
  return true;
}

// Each helper below answers the request itself when the member is missing or malformed.
bool Require(bool present, const char* key, const char* what, ControlServer::Respond& respond) {
  // Builds replies such as `"pid" must be an unsigned number in range`. It returns present, so
  // callers chain checks with || and simply return on false, because the error reply has already
  // been sent.
  if (!present) Fail(respond, std::string("\"") + key + "\" must be " + what);
  return present;
}

bool NumberArg(const Json& request, const char* key, std::uint64_t& value, ControlServer::Respond& respond,
               std::uint64_t limit = UINT64_MAX) {
  // The limit makes later narrowing casts exact. For example, pid 4294967296 against UINT32_MAX is
  // rejected here, so it is never truncated to 0.
  return Require(Number(request, key, value) && value <= limit, key, "an unsigned number in range", respond);
}

bool AddressArg(const Json& request, const char* key, std::uint8_t (&address)[kAddressSize],
                ControlServer::Respond& respond) {
  std::string text;
  // The text must be a string that ParseSocketAddress accepts into the fixed-size address buffer.
  return Require(Text(request, key, text) && ParseSocketAddress(text, address), key, "\"IP:PORT\" or \"[IPv6]:PORT\"",
                 respond);
}

// An optional hex member; absent is empty.
bool HexArg(const Json& request, const char* key, Bytes& bytes, ControlServer::Respond& respond) {
  // The buffer is cleared first, so an absent member gives empty bytes rather than whatever the
  // caller's buffer held.
  bytes.clear();
  if (!request.contains(key)) return true;
  std::string text;
  return Require(Text(request, key, text) && FromHex(text, bytes), key, "hex text", respond);
}

// Sends no error reply. A malformed value falls back exactly as an absent one does, so "timeout":
// -1 gives the default.
std::uint64_t OptionalNumber(const Json& request, const char* key, std::uint64_t fallback) {
  std::uint64_t value;
  return Number(request, key, value) ? value : fallback;
}

// These are the record codes that name TCP endpoints: one contiguous range plus four codes outside
// it. Learn uses this to decide which id set an id joins.
bool IsTcpCode(std::int32_t code) {
  return (code >= kTcpConnected && code <= kTcpResume) || code == kTcpConnectRequest || code == kTcpSetOption ||
         code == kTcpReinject || code == kTcpDeferredClose;
}

// These are the record codes that name UDP endpoints: one range plus two single codes.
bool IsUdpCode(std::int32_t code) {
  return (code >= kUdpCreated && code <= kUdpResume) || code == kUdpConnectRequest || code == kUdpDisableFiltering;
}

// Converts in two passes. The first call, with no buffer, returns the length in UTF-16 units, and
// the second fills a string of that length. Empty input gives an empty result.
std::u16string Wide(const std::string& text) {
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string wide(static_cast<std::size_t>(size), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// processId and flags are copied to locals for the same packed-field reason given in RecordJson.
Json TcpJson(std::uint64_t id, const TcpConnInfo& info) {
  std::uint32_t processId = info.processId, flags = info.filteringFlags;
  return {{"ok", true},
          {"id", id},
          {"pid", processId},
          {"flags", flags},
          {"local", FormatSocketAddress(info.localAddress)},
          {"remote", FormatSocketAddress(info.remoteAddress)}};
}

}  // namespace

// The map from the "cmd" text to its handler. Some names differ from the members: "ioctls" runs
// Controls and "process-path" runs SetProcessPath. A new command needs a member with the Handler
// signature and an entry here.
const std::map<std::string, Driver::Handler> Driver::kCommands = {
    {"status", &Driver::Status},
    {"rules", &Driver::Rules},
    {"records", &Driver::Records},
    {"ioctls", &Driver::Controls},
    {"wait-record", &Driver::WaitRecord},
    {"set", &Driver::Set},
    {"inject", &Driver::Inject},
    {"send", &Driver::Send},
    {"tcp-connect", &Driver::TcpConnect},
    {"tcp-established", &Driver::TcpEstablished},
    {"tcp-data", &Driver::TcpData},
    {"tcp-can-receive", &Driver::TcpCanReceive},
    {"tcp-can-send", &Driver::TcpCanSend},
    {"tcp-close", &Driver::TcpClose},
    {"udp-send", &Driver::UdpSend},
    {"udp-receive", &Driver::UdpReceive},
    {"udp-connect", &Driver::UdpConnect},
    {"udp-can-receive", &Driver::UdpCanReceive},
    {"udp-can-send", &Driver::UdpCanSend},
    {"udp-close", &Driver::UdpClose},
    {"add-drive", &Driver::AddDrive},
    {"process-path", &Driver::SetProcessPath},
};

// Every failure path here answers immediately. Handlers that answer later keep their own copy of
// respond, because the one passed down by reference dies when this call returns.
void Driver::Command(const Json& request, Respond respond) {
  std::string name;
  // Text sends no reply of its own, so the error is sent here.
  if (!Text(request, "cmd", name)) return Fail(respond, "\"cmd\" must name a command");
  auto command = kCommands.find(name);
  if (command == kCommands.end()) return Fail(respond, "unknown command \"" + name + "\"");
  (this->*(command->second))(request, respond);
}

// Appends one record the client wrote, bounds the log's payload memory, then resolves pending
// connect answers and wait-record requests that this record satisfies.
void Driver::Log(LoggedRecord record) {
  loggedBytes_ += record.payload.size();
  records_.push_back(std::move(record));
  // Drops payloads oldest first until the total is back under kLogBytes. The newest record always
  // keeps its payload, even one larger than the limit. Example: 200 MiB is logged and a 100 MiB
  // record arrives, giving 300 MiB; the oldest payloads go, in index order, until the total is at
  // most 256 MiB or only the newest remains.
  while (loggedBytes_ > kLogBytes && trimmed_ + 1 < records_.size()) {
    LoggedRecord& oldest = records_[trimmed_++];
    loggedBytes_ -= oldest.payload.size();
    // Swapping with an empty vector frees the storage, which clear would keep.
    Bytes().swap(oldest.payload);
    oldest.trimmed = true;
  }
  // No push_back follows, so this reference into records_ stays valid.
  const LoggedRecord& logged = records_.back();
  std::size_t index = records_.size() - 1;
  // Only records that passed the check and were not refused can answer a pending tcp-connect or
  // udp-connect.
  if (logged.fault.empty() && !logged.refused) {
    std::uint64_t id = logged.header.endpointId;
    // Connect requests answered by TCP and UDP records wait in separate maps keyed by endpoint id.
    // Any other code has no map and skips this step.
    auto* waits = logged.header.code == kTcpConnectRequest   ? &tcpAnswers_
                  : logged.header.code == kUdpConnectRequest ? &udpAnswers_
                                                             : nullptr;
    // When waits is null, the default iterator is never compared, because `waits &&`
    // short-circuits first.
    if (auto found = waits ? waits->find(id) : decltype(tcpAnswers_.end()){}; waits && found != waits->end()) {
      // The wait is moved out and erased, and its timer cancelled, before respond runs. That way
      // the timeout lambda can never answer the same request a second time.
      AnswerWait wait = std::move(found->second);
      waits->erase(found);
      loop_.Cancel(wait.timer);
      // Reads the answer's fields at fixed offsets: flags at 0, process id at 4, and the remote
      // address at 39 for TCP or 38 for UDP.
      const std::uint8_t* answer = logged.payload.data();
      std::uint32_t flags, processId;
      std::memcpy(&flags, answer, 4);
      std::memcpy(&processId, answer + 4, 4);
      const std::uint8_t* remote = answer + (logged.header.code == kTcpConnectRequest ? 39 : 38);
      wait.respond({{"ok", true},
                    {"id", id},
                    {"answer", ToHex(logged.payload)},
                    {"remote", FormatSocketAddress(remote)},
                    {"pid", processId},
                    {"flags", flags}});
    }
  }
  // Several waits may match one record, and each is answered. erase returns the next iterator, so
  // the loop advances without skipping entries.
  for (auto it = recordWaits_.begin(); it != recordWaits_.end();) {
    // A wait ignores records below its from index, records with another code, and, when it named
    // an id, records for other endpoints.
    if (index < it->from || logged.header.code != it->code || (!it->anyId && logged.header.endpointId != it->id)) {
      ++it;
      continue;
    }
    loop_.Cancel(it->timer);
    // Moved out before erase, because erase destroys the stored element.
    Respond respond = std::move(it->respond);
    it = recordWaits_.erase(it);
    Json reply = RecordJson(index);
    reply["ok"] = true;
    reply["index"] = index;
    respond(reply);
  }
}

// "valid" is true when the check found no fault. "error", "refused" and "trimmed" appear only when
// set, and a trimmed record's "hex" is empty.
Driver::Json Driver::RecordJson(std::size_t index) const {
  const LoggedRecord& record = records_[index];
  // Copies: a packed field is no place for a reference.
  std::int32_t code = record.header.code;
  std::uint64_t id = record.header.endpointId;
  Json json = {{"code", code},
               {"id", id},
               {"hex", ToHex(record.payload)},
               {"valid", record.fault.empty()}};
  if (!record.fault.empty()) json["error"] = record.fault;
  if (record.refused) json["refused"] = true;
  if (record.trimmed) json["trimmed"] = true;
  return json;
}

// Uses the same keys that Set accepts, so a reported value can be sent back unchanged.
Driver::Json Driver::SettingsJson() const {
  return {{"refuse-write", settings_.refuseWrite},
          {"zero-write", settings_.zeroWrite},
          {"driver-type", settings_.driverType},
          {"fail-type", settings_.failType},
          {"proxy-pids", settings_.proxyProcesses},
          {"inbound", settings_.inboundSize},
          {"outbound", settings_.outboundSize}};
}

// Dereferences device_, which starts as nullptr, so it must have been set before any command
// arrives.
void Driver::Status(const Json&, Respond& respond) {
  respond({{"ok", true},
           {"client", device_->HasClient()},
           {"inbound", device_->InboundSize()},
           {"outbound", device_->OutboundSize()},
           {"settings", SettingsJson()}});
}

// Hex-encodes each rule of the rule list and each binding rule, as two separate arrays.
void Driver::Rules(const Json&, Respond& respond) {
  Json rules = Json::array();
  for (auto& rule : rules_.Rules()) rules.push_back(ToHex(rule));
  Json bindings = Json::array();
  for (auto& rule : bindingRules_) bindings.push_back(ToHex(rule));
  respond({{"ok", true}, {"rules", rules}, {"binding-rules", bindings}});
}

// The list is built before any clear, so the reply still holds the records that were cleared.
void Driver::Records(const Json& request, Respond& respond) {
  Json list = Json::array();
  for (std::size_t i = 0; i < records_.size(); ++i) list.push_back(RecordJson(i));
  bool clear = false;
  if (Flag(request, "clear", clear) && clear) {
    records_.clear();
    // Clearing restarts indexes at 0. Pending waits get from reset to 0 because their old indexes
    // no longer point into this log.
    loggedBytes_ = trimmed_ = 0;
    for (auto& wait : recordWaits_) wait.from = 0;
  }
  respond({{"ok", true}, {"records", list}});
}

// The same snapshot-then-clear pattern as Records. No waits refer to I/O-control entries, so
// nothing else needs resetting.
void Driver::Controls(const Json& request, Respond& respond) {
  Json list = Json::array();
  for (auto& control : controls_) {
    Json entry = {{"code", control.code}, {"hex", ToHex(control.input)}, {"valid", control.fault.empty()}};
    if (!control.fault.empty()) entry["error"] = control.fault;
    list.push_back(entry);
  }
  bool clear = false;
  if (Flag(request, "clear", clear) && clear) controls_.clear();
  respond({{"ok", true}, {"ioctls", list}});
}

// Answers at once with the earliest logged match at or after "from". Otherwise it parks a wait
// that Log or the timer resolves. code is limited to 0..INT32_MAX so it fits the record's signed
// code.
void Driver::WaitRecord(const Json& request, Respond& respond) {
  std::uint64_t code, id = 0;
  if (!NumberArg(request, "code", code, respond, INT32_MAX)) return;
  // An absent "id" matches any endpoint. A present one must be a valid unsigned number.
  bool anyId = !request.contains("id");
  if (!anyId && !NumberArg(request, "id", id, respond)) return;
  // When from lies past the log's end, the scan finds nothing and the wait matches only records
  // logged at index from or later.
  std::size_t from = OptionalNumber(request, "from", 0);
  for (std::size_t i = from; i < records_.size(); ++i) {
    auto& header = records_[i].header;
    if (header.code == static_cast<std::int32_t>(code) && (anyId || header.endpointId == id)) {
      Json reply = RecordJson(i);
      reply["ok"] = true;
      reply["index"] = i;
      return respond(reply);
    }
  }
  // The serial identifies the wait for its timer. Vector positions shift as other waits are
  // erased, so they cannot serve.
  std::uint64_t serial = nextWait_++;
  auto timeout = std::chrono::milliseconds(OptionalNumber(request, "timeout", kDefaultWaitMs));
  // If Log has already answered and erased this wait, the search finds nothing and the timer does
  // nothing.
  EventLoop::TimerId timer = loop_.After(timeout, [this, serial] {
    for (auto it = recordWaits_.begin(); it != recordWaits_.end(); ++it) {
      if (it->serial != serial) continue;
      Respond respond = std::move(it->respond);
      recordWaits_.erase(it);
      return Fail(respond, "no such record came in time");
    }
  });
  // respond is copied into the wait, since the caller's reference does not outlive this call.
  recordWaits_.push_back({serial, static_cast<std::int32_t>(code), anyId, id, from, respond, timer});
}

// Edits a copy and assigns it only at the end, so a request rejected part-way changes nothing.
// Non-boolean flags are ignored silently rather than rejected.
void Driver::Set(const Json& request, Respond& respond) {
  Settings next = settings_;
  std::uint64_t number;
  Flag(request, "refuse-write", next.refuseWrite);
  Flag(request, "zero-write", next.zeroWrite);
  Flag(request, "fail-type", next.failType);
  // The contains test makes a malformed "driver-type" an error instead of being ignored. The next
  // line then reads the value that passed.
  if (request.contains("driver-type") && !NumberArg(request, "driver-type", number, respond, UINT32_MAX)) return;
  if (Number(request, "driver-type", number)) next.driverType = static_cast<std::uint32_t>(number);
  // Each buffer size must be an unsigned number no larger than 1 << 30 bytes.
  for (auto [key, size] : {std::pair{"inbound", &next.inboundSize}, std::pair{"outbound", &next.outboundSize}}) {
    if (!request.contains(key)) continue;
    if (!NumberArg(request, key, number, respond, 1ull << 30)) return;
    *size = static_cast<std::size_t>(number);
  }
  // "proxy-pids" replaces the whole set, and one non-integer element rejects the whole request.
  if (auto pids = request.find("proxy-pids"); pids != request.end()) {
    if (!Require(pids->is_array(), "proxy-pids", "an array of process ids", respond)) return;
    next.proxyProcesses.clear();
    for (auto& pid : *pids) {
      if (!Require(pid.is_number_unsigned(), "proxy-pids", "an array of process ids", respond)) return;
      next.proxyProcesses.insert(pid.get<std::uint32_t>());
    }
  }
  settings_ = next;
  // Buffer sizes are pushed to the device on every successful set, even when they are unchanged.
  device_->SetBufferSizes(settings_.inboundSize, settings_.outboundSize);
  respond({{"ok", true}, {"settings", SettingsJson()}});
}

// Endpoints that records from the tests name become known, so the client's replies to them
// are checked like replies to the endpoints the commands below create.
void Driver::Learn(std::int32_t code, std::uint64_t id) {
  // A code in neither list leaves both sets unchanged.
  if (IsTcpCode(code)) knownTcp_.insert(id);
  if (IsUdpCode(code)) knownUdp_.insert(id);
}

// The id is learned only after the record is queued. On failure the error reply is sent here and
// false is returned, so callers must not answer again.
bool Driver::Deliver(std::int32_t code, std::uint64_t id, const void* payload, std::size_t size, Respond& respond) {
  std::string error;
  if (!device_->QueueRecord(MakeRecord(code, id, payload, size), error)) {
    Fail(respond, error);
    return false;
  }
  Learn(code, id);
  return true;
}

void Driver::Inject(const Json& request, Respond& respond) {
  Bytes bytes;
  std::string text;
  if (!Require(Text(request, "hex", text) && FromHex(text, bytes), "hex", "hex text", respond)) return;
  // "count" defaults to the byte count and "readBytes" to 8. Both are handed to QueueBatch
  // unchanged.
  std::uint64_t count = OptionalNumber(request, "count", bytes.size());
  std::uint64_t readBytes = OptionalNumber(request, "readBytes", sizeof count);
  // Walks the raw bytes header by header, with each record taking kHeaderSize plus its length. The
  // walk stops when a full header no longer fits, and every id is learned before queueing, even if
  // queueing then fails.
  for (std::size_t at = 0; at + kHeaderSize <= bytes.size();) {
    RecordHeader header;
    std::memcpy(&header, bytes.data() + at, kHeaderSize);
    Learn(header.code, header.endpointId);
    at += kHeaderSize + header.length;
  }
  std::string error;
  if (!device_->QueueBatch(std::move(bytes), count, error, readBytes)) return Fail(respond, error);
  respond({{"ok", true}});
}

// Sends one record with any code and id. "hex" is optional, and its absence gives an empty
// payload.
void Driver::Send(const Json& request, Respond& respond) {
  std::uint64_t code, id;
  Bytes payload;
  if (!NumberArg(request, "code", code, respond, INT32_MAX) || !NumberArg(request, "id", id, respond) ||
      !HexArg(request, "hex", payload, respond))
    return;
  if (Deliver(static_cast<std::int32_t>(code), id, payload.data(), payload.size(), respond))
    respond({{"ok", true}, {"id", id}});
}

// The timer lambda captures waits by reference, which holds because the maps are members of this
// Driver. If Log answered first, the lookup fails and the timer does nothing.
void Driver::WaitForAnswer(std::map<std::uint64_t, AnswerWait>& waits, std::uint64_t id, const Json& request,
                           Respond respond) {
  auto timeout = std::chrono::milliseconds(OptionalNumber(request, "timeout", kDefaultWaitMs));
  EventLoop::TimerId timer = loop_.After(timeout, [&waits, id] {
    auto found = waits.find(id);
    if (found == waits.end()) return;
    Respond respond = std::move(found->second.respond);
    waits.erase(found);
    Fail(respond, "no answer came in time");
  });
  waits[id] = {std::move(respond), timer};
}

// Creates a new TCP endpoint, reports it with kTcpConnectRequest carrying its info, and answers
// only when Log sees the client's answer or the timeout fires.
void Driver::TcpConnect(const Json& request, Respond& respond) {
  std::uint64_t processId;
  TcpConnInfo info{};
  if (!NumberArg(request, "pid", processId, respond, UINT32_MAX) ||
      !AddressArg(request, "local", info.localAddress, respond) ||
      !AddressArg(request, "remote", info.remoteAddress, respond))
    return;
  info.processId = static_cast<std::uint32_t>(processId);
  info.direction = static_cast<std::uint8_t>(OptionalNumber(request, "direction", kOutbound));
  info.addressFamily = AddressFamily(info.remoteAddress);
  // Looks up a rule with protocol 6, the process, its direction, both addresses and the process
  // path.
  auto match = rules_.Find({6, info.processId, info.direction, info.localAddress, info.remoteAddress,
                            RulePath(info.processId)});
  std::uint64_t flags;
  // Flags given in the request win; otherwise the matched rule's flags; otherwise 0. Example:
  // "flags": 3 gives 3 whatever the rules say.
  info.filteringFlags = Number(request, "flags", flags) ? static_cast<std::uint32_t>(flags) : match ? match->flags : 0;
  std::uint64_t id = nextTcp_++;
  TcpEndpoint endpoint{info, {}};
  // The bound address starts as the local address, which is what the local-address I/O control
  // reports unless tcp-established changes it.
  std::memcpy(endpoint.bound, info.localAddress, kAddressSize);
  // Stored before delivery, so the id is taken whether or not queueing succeeds.
  tcp_[id] = endpoint;
  if (!Deliver(kTcpConnectRequest, id, &info, sizeof info, respond)) return;
  WaitForAnswer(tcpAnswers_, id, request, respond);
}

// Only endpoints still in tcp_ are found. Closed ids fail here even though knownTcp_ keeps them.
bool Driver::FindTcp(const Json& request, Respond& respond, std::uint64_t& id) {
  if (!NumberArg(request, "id", id, respond)) return false;
  if (tcp_.count(id)) return true;
  Fail(respond, "no TCP connection " + std::to_string(id));
  return false;
}

bool Driver::FindUdp(const Json& request, Respond& respond, std::uint64_t& id) {
  if (!NumberArg(request, "id", id, respond)) return false;
  if (udp_.count(id)) return true;
  Fail(respond, "no UDP endpoint " + std::to_string(id));
  return false;
}

// With "id" it re-reports a stored endpoint, such as one made by tcp-connect. Without it, it makes
// a new endpoint from pid, local and remote whose flags default to kFlagFilter.
void Driver::TcpEstablished(const Json& request, Respond& respond) {
  std::uint64_t id, number;
  TcpEndpoint endpoint{};
  if (request.contains("id")) {
    if (!FindTcp(request, respond, id)) return;
    endpoint = tcp_[id];
  } else {
    if (!NumberArg(request, "pid", number, respond, UINT32_MAX) ||
        !AddressArg(request, "local", endpoint.info.localAddress, respond) ||
        !AddressArg(request, "remote", endpoint.info.remoteAddress, respond))
      return;
    id = nextTcp_++;
    endpoint.info.processId = static_cast<std::uint32_t>(number);
    endpoint.info.direction = static_cast<std::uint8_t>(OptionalNumber(request, "direction", kOutbound));
    endpoint.info.addressFamily = AddressFamily(endpoint.info.remoteAddress);
    endpoint.info.filteringFlags = kFlagFilter;
    std::memcpy(endpoint.bound, endpoint.info.localAddress, kAddressSize);
  }
  // "flags" overrides the flags in both modes.
  if (Number(request, "flags", number)) endpoint.info.filteringFlags = static_cast<std::uint32_t>(number);
  // "bound" replaces the address the local-address I/O control will report for this endpoint.
  if (request.contains("bound") && !AddressArg(request, "bound", endpoint.bound, respond)) return;
  tcp_[id] = endpoint;
  if (Deliver(kTcpConnected, id, &endpoint.info, sizeof endpoint.info, respond)) respond(TcpJson(id, endpoint.info));
}

// "in" sends kTcpReceive and "out" sends kTcpSend. The size limit applies to each record.
void Driver::TcpData(const Json& request, Respond& respond) {
  std::uint64_t id;
  Bytes data;
  std::string direction = "in";
  // A missing or non-string "direction" leaves the default "in".
  Text(request, "direction", direction);
  if (!FindTcp(request, respond, id) || !HexArg(request, "data", data, respond)) return;
  if (!Require(direction == "in" || direction == "out", "direction", "\"in\" or \"out\"", respond)) return;
  if (data.size() > kMaxData) return Fail(respond, "more than 131072 data bytes in one record");
  if (Deliver(direction == "in" ? kTcpReceive : kTcpSend, id, data.data(), data.size(), respond))
    respond({{"ok", true}, {"id", id}});
}

// Sends a record with no payload to an endpoint that is still open, chosen from tcp_ or udp_ by
// the tcp flag.
void Driver::Empty(std::int32_t code, bool tcp, const Json& request, Respond& respond) {
  std::uint64_t id;
  if (!(tcp ? FindTcp(request, respond, id) : FindUdp(request, respond, id))) return;
  if (Deliver(code, id, nullptr, 0, respond)) respond({{"ok", true}, {"id", id}});
}

void Driver::TcpCanReceive(const Json& request, Respond& respond) { Empty(kTcpCanReceive, true, request, respond); }
void Driver::TcpCanSend(const Json& request, Respond& respond) { Empty(kTcpCanSend, true, request, respond); }
void Driver::UdpCanReceive(const Json& request, Respond& respond) { Empty(kUdpCanReceive, false, request, respond); }
void Driver::UdpCanSend(const Json& request, Respond& respond) { Empty(kUdpCanSend, false, request, respond); }

// The optional "block" becomes the payload of the close record.
void Driver::TcpClose(const Json& request, Respond& respond) {
  std::uint64_t id;
  Bytes block;
  if (!FindTcp(request, respond, id) || !HexArg(request, "block", block, respond)) return;
  if (!Deliver(kTcpClosed, id, block.data(), block.size(), respond)) return;
  // The endpoint is removed only after the close record is queued, so a failed queue leaves it
  // usable.
  tcp_.erase(id);
  respond({{"ok", true}, {"id", id}});
}

// Also drops every local-address entry that points at this endpoint, so a later datagram on that
// address gets a new endpoint.
void Driver::UdpClose(const Json& request, Respond& respond) {
  std::uint64_t id;
  Bytes block;
  if (!FindUdp(request, respond, id) || !HexArg(request, "block", block, respond)) return;
  if (!Deliver(kUdpClosed, id, block.data(), block.size(), respond)) return;
  // erase returns the next iterator, and ++it runs only for kept entries.
  for (auto it = udpByLocal_.begin(); it != udpByLocal_.end();) it = it->second == id ? udpByLocal_.erase(it) : ++it;
  udp_.erase(id);
  respond({{"ok", true}, {"id", id}});
}

// The endpoint bound to this local address, reported with record 8 when it is new.
std::uint64_t Driver::UdpEndpointFor(std::uint32_t processId, const std::uint8_t* local, Respond& respond,
                                     bool& failed) {
  std::string key = FormatSocketAddress(local);
  failed = false;
  if (auto found = udpByLocal_.find(key); found != udpByLocal_.end()) return found->second;
  UdpConnInfo info{};
  info.processId = processId;
  info.addressFamily = AddressFamily(local);
  std::memcpy(info.localAddress, local, kAddressSize);
  std::uint64_t id = nextUdp_++;
  // The endpoint is recorded only once its creation record is queued.
  if (!Deliver(kUdpCreated, id, &info, sizeof info, respond)) {
    failed = true;
    return 0;
  }
  udp_[id] = info;
  udpByLocal_[key] = id;
  return id;
}

// Datagram payload layout: a kDatagramHeaderSize header with the remote address at offset 0,
// option flags at 28 and option length at 32, then the options, then the data. Example: 4 option
// bytes and 10 data bytes give the header plus 14 bytes.
void Driver::UdpDatagram(std::int32_t code, const Json& request, Respond& respond) {
  std::uint8_t remote[kAddressSize];
  Bytes data, options;
  std::uint64_t id;
  if (!AddressArg(request, "remote", remote, respond) || !HexArg(request, "data", data, respond) ||
      !HexArg(request, "options", options, respond))
    return;
  // The limit counts data bytes only, not options.
  if (data.size() > kMaxData) return Fail(respond, "more than 131072 data bytes in one datagram");
  // "id" picks an open endpoint. Otherwise pid and local pick, or create, the endpoint bound to
  // that address.
  if (request.contains("id")) {
    if (!FindUdp(request, respond, id)) return;
  } else {
    std::uint64_t processId;
    std::uint8_t local[kAddressSize];
    bool failed;
    if (!NumberArg(request, "pid", processId, respond, UINT32_MAX) || !AddressArg(request, "local", local, respond))
      return;
    id = UdpEndpointFor(static_cast<std::uint32_t>(processId), local, respond, failed);
    if (failed) return;
  }
  std::uint32_t optionFlags = static_cast<std::uint32_t>(OptionalNumber(request, "options-flags", 0));
  std::uint32_t optionLength = static_cast<std::uint32_t>(options.size());
  Bytes payload(kDatagramHeaderSize);
  std::memcpy(payload.data(), remote, kAddressSize);
  std::memcpy(payload.data() + 28, &optionFlags, 4);
  std::memcpy(payload.data() + 32, &optionLength, 4);
  payload.insert(payload.end(), options.begin(), options.end());
  payload.insert(payload.end(), data.begin(), data.end());
  if (Deliver(code, id, payload.data(), payload.size(), respond)) respond({{"ok", true}, {"id", id}});
}

void Driver::UdpSend(const Json& request, Respond& respond) { UdpDatagram(kUdpSend, request, respond); }
void Driver::UdpReceive(const Json& request, Respond& respond) { UdpDatagram(kUdpReceive, request, respond); }

// With "id", the pid and local address come from the stored endpoint. Otherwise they come from the
// request, creating an endpoint if needed. The rule lookup uses protocol 17 and always kOutbound,
// flags take the same precedence as in TcpConnect, and the reply waits in udpAnswers_.
void Driver::UdpConnect(const Json& request, Respond& respond) {
  UdpConnRequest connect{};
  std::uint64_t id, number;
  if (!AddressArg(request, "remote", connect.remoteAddress, respond)) return;
  if (request.contains("id")) {
    if (!FindUdp(request, respond, id)) return;
    connect.processId = udp_[id].processId;
    std::memcpy(connect.localAddress, udp_[id].localAddress, kAddressSize);
  } else {
    bool failed;
    if (!NumberArg(request, "pid", number, respond, UINT32_MAX) ||
        !AddressArg(request, "local", connect.localAddress, respond))
      return;
    connect.processId = static_cast<std::uint32_t>(number);
    id = UdpEndpointFor(connect.processId, connect.localAddress, respond, failed);
    if (failed) return;
  }
  connect.addressFamily = AddressFamily(connect.remoteAddress);
  auto match = rules_.Find({17, connect.processId, kOutbound, connect.localAddress, connect.remoteAddress,
                            RulePath(connect.processId)});
  connect.filteringFlags = Number(request, "flags", number) ? static_cast<std::uint32_t>(number)
                           : match                          ? match->flags
                                                            : 0;
  if (!Deliver(kUdpConnectRequest, id, &connect, sizeof connect, respond)) return;
  WaitForAnswer(udpAnswers_, id, request, respond);
}

// "drive", "device" and "folder" are required. An empty or absent "link" is passed as nullptr, and
// "type" defaults to DRIVE_FIXED. folder is passed as narrow text and the others as UTF-16.
void Driver::AddDrive(const Json& request, Respond& respond) {
  std::string drive, device, folder, link;
  if (!Require(Text(request, "drive", drive) && Text(request, "device", device) && Text(request, "folder", folder),
               "drive", "given with \"device\" and \"folder\"", respond))
    return;
  Text(request, "link", link);
  std::u16string wideDrive = Wide(drive), wideDevice = Wide(device), wideLink = Wide(link);
  win32test::AddDrive(wideDrive.c_str(), wideDevice.c_str(), link.empty() ? nullptr : wideLink.c_str(),
                      static_cast<UINT>(OptionalNumber(request, "type", DRIVE_FIXED)), folder.c_str());
  respond({{"ok", true}});
}

// A string "path" sets the process's path. A missing or non-string one removes the entry.
void Driver::SetProcessPath(const Json& request, Respond& respond) {
  std::uint64_t processId;
  std::string path;
  if (!NumberArg(request, "pid", processId, respond, UINT32_MAX)) return;
  if (Text(request, "path", path))
    processPaths_[static_cast<std::uint32_t>(processId)] = Wide(path);
  else
    processPaths_.erase(static_cast<std::uint32_t>(processId));
  respond({{"ok", true}});
}

}  // namespace kestrixd
