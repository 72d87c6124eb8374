// The client's side of the device, as plain as the tests need it: open, map, read a batch,
// write one record, each through the Win32 layer's calls.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "test_support.h"

namespace kestrixd_test {

using Bytes = std::vector<std::uint8_t>;
constexpr DWORD kMapBuffers = 0x12C800;
constexpr DWORD kLongWaitMs = 30000;

inline Bytes Record(std::int32_t code, std::uint64_t id, const Bytes& payload) {
  Bytes record(16 + payload.size());
  std::uint32_t length = static_cast<std::uint32_t>(payload.size());
  std::memcpy(record.data(), &code, 4);
  std::memcpy(record.data() + 4, &id, 8);
  std::memcpy(record.data() + 12, &length, 4);
  for (size_t i = 0; i < payload.size(); ++i) record[16 + i] = payload[i];
  return record;
}

using testsupport::ToHex;

// A value written into, or read from, a record's bytes.
template <class T>
void Put(Bytes& bytes, size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}
template <class T>
T Get(const Bytes& bytes, size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// An 8-byte read issued on construction, with an event of its own.
struct PendingRead {
  explicit PendingRead(HANDLE device) : done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    overlapped.hEvent = done;
    issued = !ReadFile(device, &count, sizeof count, nullptr, &overlapped) && GetLastError() == ERROR_IO_PENDING;
  }
  ~PendingRead() { CloseHandle(done); }
  PendingRead(const PendingRead&) = delete;
  PendingRead& operator=(const PendingRead&) = delete;

  HANDLE done;
  OVERLAPPED overlapped{};
  std::uint64_t count = 0;
  bool issued;
};

struct Buffers {
  std::uint8_t* inbound = nullptr;
  std::uint64_t inboundLength = 0;
  std::uint8_t* outbound = nullptr;
  std::uint64_t outboundLength = 0;
};

class DeviceClient {
 public:
  explicit DeviceClient(const std::string& path)
      : device_(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr)),
        openError_(GetLastError()),
        event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~DeviceClient() {
    Close();
    CloseHandle(event_);
  }
  DeviceClient(const DeviceClient&) = delete;
  DeviceClient& operator=(const DeviceClient&) = delete;

  HANDLE Handle() const { return device_; }
  DWORD OpenError() const { return openError_; }
  bool Open() const { return device_ != INVALID_HANDLE_VALUE; }
  void Close() {
    if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
    device_ = INVALID_HANDLE_VALUE;
  }

  // The mapping request, issued overlapped and waited for as the client does.
  bool Map() {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event_;
    std::uint64_t values[4] = {};
    DWORD bytes = 0;
    if (!DeviceIoControl(device_, kMapBuffers, nullptr, 0, values, sizeof values, nullptr, &overlapped) &&
        GetLastError() != ERROR_IO_PENDING)
      return false;
    if (WaitForSingleObject(event_, kLongWaitMs) != WAIT_OBJECT_0) return false;
    if (!GetOverlappedResult(device_, &overlapped, &bytes, FALSE) || bytes != sizeof values) return false;
    buffers_ = {reinterpret_cast<std::uint8_t*>(values[0]), values[1], reinterpret_cast<std::uint8_t*>(values[2]),
                values[3]};
    return true;
  }
  const Buffers& Mapped() const { return buffers_; }

  // Waits for the next batch; false when the read fails or nothing comes within waitMs.
  bool ReadBatch(Bytes& batch, std::uint64_t* count = nullptr, DWORD waitMs = kLongWaitMs) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event_;
    std::uint64_t reported = 0;
    DWORD bytes = 0;
    if (!ReadFile(device_, &reported, sizeof reported, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING)
      return false;
    if (WaitForSingleObject(event_, waitMs) != WAIT_OBJECT_0) {
      CancelIo(device_);
      return false;
    }
    if (!GetOverlappedResult(device_, &overlapped, &bytes, FALSE) || bytes != sizeof reported) return false;
    if (count) *count = reported;
    std::uint64_t length = std::min<std::uint64_t>(reported, buffers_.inboundLength);
    batch.assign(buffers_.inbound, buffers_.inbound + length);
    return true;
  }

  // Puts the record at the start of the outbound buffer and writes its size, as the client
  // does. written: the byte count the write completed with; false when it failed.
  bool WriteRecord(const Bytes& record, DWORD& written, std::uint64_t total = 0) {
    if (record.size() > buffers_.outboundLength) return false;
    std::memcpy(buffers_.outbound, record.data(), record.size());
    std::uint64_t size = total ? total : record.size();
    OVERLAPPED overlapped{};
    overlapped.hEvent = event_;
    written = 0;
    if (!WriteFile(device_, &size, sizeof size, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING)
      return false;
    if (WaitForSingleObject(event_, kLongWaitMs) != WAIT_OBJECT_0) return false;
    return GetOverlappedResult(device_, &overlapped, &written, FALSE) != FALSE;
  }

 private:
  HANDLE device_;
  DWORD openError_;
  HANDLE event_;
  Buffers buffers_;
};

}  // namespace kestrixd_test
