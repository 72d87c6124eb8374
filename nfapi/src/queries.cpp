// The operations the application may call about one connection or endpoint, and the driver's
// small I/O controls, whose contents are the driver's business and passed on as given.
#include <cstring>

#include "client_state.h"
#include "context_lifecycle.h"
#include "device.h"
#include "nfapi/nfapi.h"

namespace nfapi {

namespace {

// Calls that talk to the driver test the device handle, while the copy calls test initialised.
bool DeviceOpen() { return Client().device != INVALID_HANDLE_VALUE; }

// The copy is made under the lock, so the caller gets a complete snapshot even if the context is
// deleted right after.
template <class Store, class Info>
ResultCode CopyConnInfo(Store& store, ULONGLONG id, Info* info) {
  AutoLock lock(Client().globalLock);
  if (!Client().initialised) return kNotInitialized;
  if (!info) return kFailure;
  auto* context = store.Find(id);
  if (!context) return kUnknownEndpoint;
  *info = context->connInfo;
  return kSuccess;
}

template <class Store>
ResultCode CopyCloseBlock(Store& store, ULONGLONG id, BYTE* block) {
  AutoLock lock(Client().globalLock);
  if (!Client().initialised) return kNotInitialized;
  if (!block) return kFailure;
  auto* context = store.Find(id);
  if (!context) return kUnknownEndpoint;
  // The whole fixed-size close block is copied, so the caller's buffer must hold sizeof closeBlock
  // bytes.
  std::memcpy(block, context->closeBlock, sizeof context->closeBlock);
  return kSuccess;
}

ResultCode Control(DWORD code, const void* in, DWORD inSize) {
  AutoLock lock(Client().globalLock);
  if (!DeviceOpen()) return kNotInitialized;
  return IoControl(code, in, inSize, nullptr, 0) ? kSuccess : kFailure;
}

}  // namespace

ResultCode GetTcpConnInfo(ULONGLONG id, TcpConnInfo* info) { return CopyConnInfo(Client().tcp, id, info); }
ResultCode GetUdpConnInfo(ULONGLONG id, UdpConnInfo* info) { return CopyConnInfo(Client().udp, id, info); }
ResultCode GetTcpCloseInfo(ULONGLONG id, BYTE* block) { return CopyCloseBlock(Client().tcp, id, block); }
ResultCode GetUdpCloseInfo(ULONGLONG id, BYTE* block) { return CopyCloseBlock(Client().udp, id, block); }

int GetTcpConnectionCount() {
  AutoLock lock(Client().globalLock);
  // The error code shares the return value with the count.
  if (!Client().initialised) return kNotInitialized;
  return static_cast<int>(Client().tcp.Count());
}

int GetDriverType() {
  AutoLock lock(Client().globalLock);
  if (!DeviceOpen()) return 0;
  DWORD type = 0;
  // An open device reports 1 unless the driver answers type 2; 0 means no device.
  return QueryDriverType(Client().device, &type) && type == 2 ? 2 : 1;
}

ResultCode QueryDriverInfo(DWORD key, BYTE* info16) {
  AutoLock lock(Client().globalLock);
  if (!DeviceOpen()) return kNotInitialized;
  if (key == 0 || !info16) return kFailure;
  DWORD returned = 0;
  // Success needs the control to succeed and at least one byte to come back.
  return IoControl(kIoctlDriverInfo, &key, sizeof key, info16, kIoctlBlockSize, &returned) && returned > 0 ? kSuccess : kFailure;
}

int IsProxyProcess(DWORD processId) {
  AutoLock lock(Client().globalLock);
  if (!DeviceOpen()) return kNotInitialized;
  // A failed send reads as 0, the same as an answer that the process is not a proxy.
  return SendRecord(kIsProxyProcess, processId) == kSuccess ? 1 : 0;
}

ResultCode TcpSetOption(ULONGLONG id, DWORD value, const void* option, DWORD length) {
  ClientState& client = Client();
  AutoLock lock(client.globalLock);
  if (!DeviceOpen()) return kNotInitialized;
  if (!option || length < 4 || length > 0xFFFF0000u) return kFailure;
  if (!client.tcp.Find(id)) return kUnknownEndpoint;
  // Layout: the fixed constants, the value and length words at their offsets, the option bytes at
  // kTcpOptionBytesOffset, then zero padding.
  DWORD size = kTcpOptionBytesOffset + length + kTcpOptionPadding;
  auto* payload = static_cast<BYTE*>(client.pool.Allocate(size));
  if (!payload) return kFailure;
  std::memcpy(payload, kTcpOptionConstants, sizeof kTcpOptionConstants);
  std::memcpy(payload + kTcpOptionValueOffset, &value, sizeof value);
  std::memcpy(payload + kTcpOptionLengthOffset, &length, sizeof length);
  std::memcpy(payload + kTcpOptionBytesOffset, option, length);
  std::memset(payload + kTcpOptionBytesOffset + length, 0, kTcpOptionPadding);
  ResultCode result = SendRecord(kTcpSetOption, id, payload, size);
  client.pool.Free(payload);
  return result;
}

ResultCode TcpAnswerConnectRequest(ULONGLONG id, const TcpConnInfo* info) {
  ClientState& client = Client();
  AutoLock lock(client.globalLock);
  if (!DeviceOpen()) return kNotInitialized;
  if (!info) return kFailure;
  TcpContext* context = client.tcp.Find(id);
  if (!context) return kUnknownEndpoint;
  TcpConnInfo answer = *info;
  // The deferred answer is applied here the way the inbound job applies an immediate one: blocked
  // aborts and deletes, unfiltered deletes, and otherwise the answer is stored. The driver is told
  // in every case, after the local change.
  if (answer.filteringFlags & kBlock) {
    TcpAbort(id);
    DeleteTcpContext(context);
  } else if (!(answer.filteringFlags & kFilter)) {
    DeleteTcpContext(context);
  } else {
    context->connInfo = answer;
  }
  return SendRecord(kTcpConnectRequest, id, &answer, sizeof answer);
}

ResultCode UdpAnswerConnectRequest(ULONGLONG id, const UdpConnRequest* request) {
  AutoLock lock(Client().globalLock);
  if (!DeviceOpen()) return kNotInitialized;
  if (!request) return kFailure;
  // UDP keeps no local state for the answer, so it goes straight to the driver.
  return SendRecord(kUdpConnectRequest, id, request, sizeof *request);
}

ResultCode DeviceControlA4(const BYTE* in16, DWORD* out) {
  AutoLock lock(Client().globalLock);
  if (!DeviceOpen()) return kNotInitialized;
  if (!in16 || !out) return kFailure;
  DWORD word = 0, returned = 0;
  // A zero word back counts as failure, so out never receives 0.
  if (!IoControl(kIoctlQuestion, in16, kIoctlBlockSize, &word, sizeof word, &returned) || word == 0) return kFailure;
  *out = word;
  return kSuccess;
}

ResultCode DeviceControlA8(DWORD value) { return Control(kIoctlOneWord, &value, sizeof value); }

ResultCode DeviceControlAC(DWORD a, DWORD b, DWORD c) {
  DWORD words[] = {a, b, c};
  // The three words go to the driver in the order given.
  return Control(kIoctlThreeWords, words, sizeof words);
}

ResultCode DeviceControlB0(DWORD a, DWORD b, DWORD c) {
  DWORD words[] = {a, b, c};
  return Control(kIoctlThreeMoreWords, words, sizeof words);
}

ResultCode DeviceControlB4(DWORD value, const BYTE* block16) {
  // These checks come before the lock, so bad arguments give kFailure even when no device is open.
  if (value == 0 || !block16) return kFailure;
  // The word and the block are sent together as one input buffer, with the word first.
  BYTE in[sizeof value + kIoctlBlockSize];
  std::memcpy(in, &value, sizeof value);
  std::memcpy(in + sizeof value, block16, kIoctlBlockSize);
  return Control(kIoctlWordAndBlock, in, sizeof in);
}

}  // namespace nfapi
