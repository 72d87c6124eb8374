#include "client_fixture.h"

namespace nfapi_test {

// Header is 16 bytes in host byte order: 4-byte code, 8-byte id, 4-byte declared length. A
// declaredLength that differs from the payload size builds a record whose header disagrees with
// its bytes.
std::string RecordHex(int code, ULONGLONG id, const std::string& payload, DWORD declaredLength) {
  char header[16];
  std::memcpy(header, &code, 4);
  std::memcpy(header + 4, &id, 8);
  std::memcpy(header + 12, &declaredLength, 4);
  return ToHex(header, sizeof header) + ToHex(payload);
}

std::string RecordHex(int code, ULONGLONG id, const std::string& payload) {
  // The declared length is the payload's own size, so the record is well formed.
  return RecordHex(code, id, payload, static_cast<DWORD>(payload.size()));
}

// Counts the call as running while the slot runs.
class RecordingHandler::Scope {
 public:
  // The destructor undoes the count even on early exit, so active drops back to 0 once every slot
  // has returned.
  explicit Scope(RecordingHandler& handler) : handler_(handler) { ++handler_.active; }
  ~Scope() { --handler_.active; }

 private:
  RecordingHandler& handler_;
};

void RecordingHandler::Record(Call call) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(call));
  // Notified while the lock is held, so every WaitFor sees the new call when it next checks its
  // predicate.
  changed_.notify_all();
}

std::vector<Call> RecordingHandler::Calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so callers can walk it without holding the lock while slots keep recording.
  return calls_;
}

std::vector<Call> RecordingHandler::Calls(const std::string& slot) {
  std::vector<Call> matching;
  // Filters a snapshot; calls recorded after the snapshot is taken are not included.
  for (Call& call : Calls())
    if (call.slot == slot) matching.push_back(call);
  return matching;
}

bool RecordingHandler::WaitFor(const std::function<bool(const std::vector<Call>&)>& pred, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked before any wait, so it returns true at once if it already holds; on
  // timeout the result is the predicate's last value. pred runs with mutex_ held, so calling
  // Calls() from it would lock mutex_ a second time.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(calls_); });
}

bool RecordingHandler::WaitForSlot(const std::string& slot, std::size_t count, int timeoutMs) {
  return WaitFor(
      [&](const std::vector<Call>& calls) {
        std::size_t n = 0;
        // Each bool adds 0 or 1.
        for (const Call& call : calls) n += call.slot == slot;
        return n >= count;
      },
      timeoutMs);
}

void RecordingHandler::ThreadStart() {
  // Counted before the hook, so a start is counted even when the hook calls Shutdown.
  ++started;
  if (onThreadStart) onThreadStart();
}
void RecordingHandler::ThreadEnd() { ++ended; }

void RecordingHandler::TcpConnectRequest(ULONGLONG id, nfapi::TcpConnInfo* info) {
  Scope scope(*this);
  // The request is copied before the hook edits it, so the recorded bytes are those the driver
  // sent, not the handler's answer.
  Call call{"TcpConnectRequest", id, std::string(reinterpret_cast<char*>(info), sizeof *info)};
  if (onConnectRequest) onConnectRequest(id, info);
  Record(call);
}
void RecordingHandler::TcpConnected(ULONGLONG id, nfapi::TcpConnInfo* info) {
  Scope scope(*this);
  Record({"TcpConnected", id, std::string(reinterpret_cast<char*>(info), sizeof *info)});
}
void RecordingHandler::TcpClosed(ULONGLONG id, nfapi::TcpConnInfo* info) {
  Scope scope(*this);
  Record({"TcpClosed", id, std::string(reinterpret_cast<char*>(info), sizeof *info)});
}
void RecordingHandler::TcpReceive(ULONGLONG id, const char* data, int length) {
  Scope scope(*this);
  if (onTcpReceive)
    onTcpReceive(id, data, length);
  else
    nfapi::TcpPostReceive(id, data, length);
  // Recorded after the hand-back, so once WaitForSlot sees this call, its data has already been
  // posted.
  Record({"TcpReceive", id, std::string(data, static_cast<std::size_t>(length))});
}
void RecordingHandler::TcpSend(ULONGLONG id, const char* data, int length) {
  Scope scope(*this);
  if (onTcpSend)
    onTcpSend(id, data, length);
  else
    nfapi::TcpPostSend(id, data, length);
  Record({"TcpSend", id, std::string(data, static_cast<std::size_t>(length))});
}
void RecordingHandler::TcpCanReceive(ULONGLONG id) {
  Scope scope(*this);
  Record({"TcpCanReceive", id});
}
void RecordingHandler::TcpCanSend(ULONGLONG id) {
  Scope scope(*this);
  Record({"TcpCanSend", id});
}
void RecordingHandler::UdpCreated(ULONGLONG id, nfapi::UdpConnInfo* info) {
  Scope scope(*this);
  Record({"UdpCreated", id, std::string(reinterpret_cast<char*>(info), sizeof *info)});
}
void RecordingHandler::UdpConnectRequest(ULONGLONG id, nfapi::UdpConnRequest* request) {
  Scope scope(*this);
  Call call{"UdpConnectRequest", id, std::string(reinterpret_cast<char*>(request), sizeof *request)};
  if (onUdpConnectRequest) onUdpConnectRequest(id, request);
  Record(call);
}
void RecordingHandler::UdpClosed(ULONGLONG id, nfapi::UdpConnInfo* info) {
  Scope scope(*this);
  Record({"UdpClosed", id, std::string(reinterpret_cast<char*>(info), sizeof *info)});
}

namespace {
Call DatagramCall(const char* slot, ULONGLONG id, const unsigned char* remote, const char* data, int length,
                  const nfapi::UdpOptions* options) {
  // options is dereferenced and must not be null; the copy covers the head plus optionsLength
  // bytes, and the remote address is always kSocketAddressSize bytes.
  return {slot, id, std::string(data, static_cast<std::size_t>(length)),
          std::string(reinterpret_cast<const char*>(remote), nfapi::kSocketAddressSize),
          std::string(reinterpret_cast<const char*>(options), nfapi::kUdpOptionsHeadSize + options->optionsLength)};
}
}  // namespace

void RecordingHandler::UdpReceive(ULONGLONG id, const unsigned char* remote, const char* data, int length,
                                  nfapi::UdpOptions* options) {
  Scope scope(*this);
  if (onUdpReceive)
    onUdpReceive(id, remote, data, length, options);
  else
    nfapi::UdpPostReceive(id, remote, data, length, options);
  Record(DatagramCall("UdpReceive", id, remote, data, length, options));
}
void RecordingHandler::UdpSend(ULONGLONG id, const unsigned char* remote, const char* data, int length,
                               nfapi::UdpOptions* options) {
  Scope scope(*this);
  if (onUdpSend)
    onUdpSend(id, remote, data, length, options);
  else
    nfapi::UdpPostSend(id, remote, data, length, options);
  Record(DatagramCall("UdpSend", id, remote, data, length, options));
}
void RecordingHandler::UdpCanReceive(ULONGLONG id) {
  Scope scope(*this);
  Record({"UdpCanReceive", id});
}
void RecordingHandler::UdpCanSend(ULONGLONG id) {
  Scope scope(*this);
  Record({"UdpCanSend", id});
}

std::vector<Json> ClientTest::Records(int code, ULONGLONG id) {
  std::vector<Json> matching;
  // Fetches the whole log on every call; an id of 0 matches any id.
  Json reply = Control({{"cmd", "records"}});
  for (const Json& record : reply["records"])
    if (record["code"] == code && (id == 0 || record["id"] == id)) matching.push_back(record);
  return matching;
}

Json ClientTest::WaitRecord(int code, ULONGLONG id, std::size_t from) {
  // The id key is sent only when nonzero, so 0 means any id.
  Json request = {{"cmd", "wait-record"}, {"code", code}, {"from", from}, {"timeout", 20000}};
  if (id) request["id"] = id;
  return Control(request);
}

void ClientTest::Settle() {
  // Each call takes a fresh id from a static counter, the first being 0xFFFF000000000001, so tests
  // never reuse one and ids in that range are left to Settle.
  static ULONGLONG sentinel = 0xFFFF000000000000ull;
  ULONGLONG id = ++sentinel;
  nfapi::UdpConnInfo info{};
  info.addressFamily = nfapi::kFamilyIpv4;
  // Code 8 with an IPv4 UdpConnInfo payload; if the inject fails, ASSERT_TRUE returns from Settle
  // at once.
  ASSERT_TRUE(Control({{"cmd", "inject"}, {"hex", RecordHex(8, id, std::string(reinterpret_cast<char*>(&info),
                                                                                 sizeof info))}})["ok"]);
  ASSERT_TRUE(handler.WaitFor([id](const std::vector<Call>& calls) {
    for (const Call& call : calls)
      if (call.slot == "UdpCreated" && call.id == id) return true;
    return false;
  }));
}

std::vector<Json> ClientTest::Ioctls(DWORD code) {
  std::vector<Json> matching;
  // Fetches the whole ioctl log and keeps only the controls whose code matches.
  Json reply = Control({{"cmd", "ioctls"}});
  for (const Json& control : reply["ioctls"])
    if (control["code"] == code) matching.push_back(control);
  return matching;
}

}  // namespace nfapi_test
