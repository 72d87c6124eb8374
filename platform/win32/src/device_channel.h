// A handle opened on "\\.\CtrlSM<name>": the connection to the driver stand-in's device socket.
// Requests travel as frames (win32/device_frames.h); one receiver thread per channel completes
// them: it copies the output, fills the OVERLAPPED, sets its event and signals the handle.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dispatcher.h"
#include "win32/device_frames.h"

namespace win32 {

class DeviceChannel final : public Waitable {
 public:
  // Connects, checks the peer and waits for the driver's greeting; null with the Win32 error.
  static std::shared_ptr<DeviceChannel> Open(const std::string& socketPath, bool overlapped, DWORD& error);
  ~DeviceChannel() override;
  DeviceChannel(const DeviceChannel&) = delete;
  DeviceChannel& operator=(const DeviceChannel&) = delete;

  BOOL Read(LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped);
  BOOL Write(LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped);
  BOOL Control(DWORD code, LPVOID input, DWORD inputSize, LPVOID output, DWORD outputSize, LPDWORD returned,
               LPOVERLAPPED overlapped);
  // Completes the calling thread's pending requests with STATUS_CANCELLED before it returns.
  void CancelThreadIo(DWORD threadId);

  void OnHandleClosed() override;
  bool IsSignalledLocked(DWORD) const override { return signalled_; }

 private:
  struct Operation;
  struct OutgoingFrame;
  struct Mapping {
    void* address = nullptr;
    size_t length = 0;
  };

  DeviceChannel(int socket, int wake, bool overlapped);
  BOOL Issue(device::FrameKind kind, DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize,
             LPDWORD done, LPOVERLAPPED overlapped);
  bool Send(const device::FrameHeader& header, const void* payload);
  bool FlushOutgoing();
  bool HasOutgoing();
  bool WaitForTraffic();
  void ReceiveLoop();
  void OnComplete(device::Frame& frame);
  bool MapBuffers(device::Frame& frame);
  void CompleteLocked(Operation& operation, NTSTATUS status, ULONGLONG information);
  void CompleteAllLocked(NTSTATUS status);
  void SetSignalled(bool signalled);
  void Shutdown();

  const int socket_;  // non-blocking
  const int wake_;    // eventfd: a frame waits to go
  const bool overlapped_;
  std::mutex sendMutex_;
  std::deque<OutgoingFrame> outgoing_;  // guarded by sendMutex_
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<ULONGLONG, std::shared_ptr<Operation>> pending_;
  ULONGLONG nextSequence_ = 1;
  bool open_ = true;
  bool signalled_ = false;  // guarded by the dispatcher lock
  Mapping buffers_[2];      // written by the receiver thread, released after it ends
  std::thread receiver_;
  std::once_flag shutdown_;
};

}  // namespace win32
