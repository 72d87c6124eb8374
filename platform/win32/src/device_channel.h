// A handle opened on "\\.\CtrlSM<name>": the connection to the driver stand-in's device socket.
// Requests travel as frames (win32/device_frames.h) on two lanes that the driver's greeting sets
// up. Overlapped requests go on the first. A thread that waits on the event of one of them (or
// on the handle) receives that lane itself while it waits, one such thread at a time, and
// completes whatever comes: it copies the output, fills the OVERLAPPED, sets its event and
// signals the handle, so the answer wakes no thread but its waiter. While no thread waits that
// way, the receiver thread does it: at once for threads that sleep beside the one receiving,
// and kUnattendedLook after a request that no thread came to wait on. Requests a caller waits
// for go on the second lane, and the waiting threads receive its frames themselves in the same
// way. Writes, overlapped or not, are requests their callers wait for: the driver takes the
// record before it answers.
//
// A request a caller waits for that the driver leaves unanswered for kSynchronousRequestMs fails
// with ERROR_SEM_TIMEOUT, as a device that does not respond (one the driver told pending, and an
// overlapped write, wait as long as the driver keeps them); CancelIoEx ends it sooner.
//
// Locks: mutex_ (requests, the readers' turns) before sendMutex_ (outgoing frames); the
// dispatcher lock is taken under either.
//
// Its members live in four files, as the private part of this header groups them:
// device_channel.cpp (Open and the driver's greeting, OnHandleClosed and the shutdown),
// device_channel_issue.cpp (Read, Write, Control, a waiter's reading of the second lane, sending
// frames), device_channel_pump.cpp (the receiver thread's loop, who receives the first lane,
// SignallerLocked and the WaitPump members) and device_channel_completion.cpp (the driver's
// answers, completing requests, CancelThreadIo and CancelHandleIo, signalling the handle).
// device_channel_parts.h holds the records and helpers they share.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher.h"
#include "wait_pump.h"
#include "win32/device_frames.h"

namespace win32 {

constexpr DWORD kSynchronousRequestMs = 4000;
// How long an overlapped request waits for a thread to wait on it before the receiver thread
// receives for it: as long as the reactor leaves a completion port's sockets to its threads.
constexpr std::chrono::milliseconds kUnattendedLook{20};

class DeviceChannel final : public Waitable, public WaitPump, public std::enable_shared_from_this<DeviceChannel> {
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
  // Completes the given thread's pending requests with STATUS_CANCELLED before it returns.
  void CancelThreadIo(DWORD threadId);
  // The same for every pending request of the handle whoever issued it, or for the one of that
  // OVERLAPPED; false when there was none.
  bool CancelHandleIo(LPOVERLAPPED only);

  void OnHandleClosed() override;
  bool IsSignalledLocked(DWORD) const override { return signalled_; }
  std::shared_ptr<WaitPump> SignallerLocked() const override;

  PumpRole Join() override;
  bool Pump(PumpingWaiter& waiter, const std::chrono::steady_clock::time_point* deadline) override;
  void Leave(PumpRole role) override;
  void Interrupt() override;

 private:
  struct Operation;
  struct OutgoingFrame;
  struct Mapping {
    void* address = nullptr;
    size_t length = 0;
  };

  // Who receives the first lane.
  enum class Reader { kNobody, kReceiver, kWaiter };
  using PendingMap = std::map<ULONGLONG, std::shared_ptr<Operation>>;

  // device_channel.cpp
  DeviceChannel(int socket, int lane, const int (&signals)[4], bool overlapped);
  void Shutdown();

  // device_channel_issue.cpp
  BOOL Issue(device::FrameKind kind, DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize,
             LPDWORD done, LPOVERLAPPED overlapped);
  void WaitOnLane(const std::shared_ptr<Operation>& operation, ULONGLONG sequence,
                  std::chrono::steady_clock::time_point deadline);
  bool ReadLane(const Operation& operation, std::chrono::steady_clock::time_point deadline);
  bool SendOnLane(const device::FrameHeader& header, const void* payload, int waitMs);
  void SendCancels(const std::vector<ULONGLONG>& sequences);
  bool Send(const device::FrameHeader& header, const void* payload);
  bool FlushOutgoing();
  bool HasOutgoing();

  // device_channel_pump.cpp
  bool WaitForTraffic(bool reading);
  bool ReceiverTurn(bool& reading);
  void LookAtUnattended();
  void AttendLocked();
  void ReceiveLoop();
  void Finish();

  // device_channel_completion.cpp
  void OnFrame(device::Frame& frame);
  void OnComplete(device::Frame& frame);
  bool MapBuffers(device::Frame& frame);
  void CompleteLocked(Operation& operation, NTSTATUS status, ULONGLONG information);
  void CompleteAllLocked(NTSTATUS status);
  PendingMap::iterator ForgetLocked(PendingMap::iterator found);
  bool CancelWhere(const std::function<bool(const Operation&)>& chosen);
  void WakeLaneReader();
  void SetSignalled(bool signalled);

  const int socket_;    // non-blocking: the overlapped requests' lane
  const int lane_;      // non-blocking: the lane of the requests their callers wait for
  const int wake_;      // eventfd: a frame waits to go
  const int laneWake_;  // eventfd: the lane's reader is to look at its request again
  const int pumpWake_;  // eventfd: the waiter receiving the first lane is to look at its wait
  const int lookTimer_;  // timerfd: overlapped requests may be waiting with nobody receiving
  const bool overlapped_;
  std::mutex sendMutex_;
  std::deque<OutgoingFrame> outgoing_;  // guarded by sendMutex_
  std::mutex laneSendMutex_;            // one frame at a time on the lane
  std::mutex mutex_;
  std::condition_variable changed_;
  PendingMap pending_;
  std::size_t asyncPending_ = 0;  // the overlapped requests among them
  ULONGLONG nextSequence_ = 1;
  bool open_ = true;
  std::atomic<bool> closing_{false};  // the handle is closed: a receiving waiter leaves the socket
  Reader reader_ = Reader::kNobody;
  bool turnWanted_ = false;  // a waiter asked the receiver thread for the first lane
  unsigned standby_ = 0;     // waiters sleeping while another receives the first lane
  bool lookArmed_ = false;
  bool laneRead_ = false;  // a waiting thread reads the lane
  int issuing_ = 0;        // threads inside a request, which may use the sockets
  bool signalled_ = false;  // guarded by the dispatcher lock
  Mapping buffers_[2];      // guarded by mutex_; released once no thread receives
  std::thread receiver_;
  std::once_flag shutdown_;
};

}  // namespace win32
