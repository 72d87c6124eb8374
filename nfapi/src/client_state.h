// The client's one process-wide state: the driver connection, the handler, the contexts and the
// two event queues with their worker pools.
#pragma once

#include <atomic>

#include "block_pool.h"
#include "context_store.h"
#include "contexts.h"
#include "critical_section.h"
#include "driver_record.h"
#include "event_queue.h"
#include "nf_event.h"
#include "nfapi/event_handler.h"
#include "win32/types.h"

namespace nfapi {

constexpr DWORD kDefaultTcpChunkSize = 8192;

struct ClientState {
  ClientState();
  ClientState(const ClientState&) = delete;
  ClientState& operator=(const ClientState&) = delete;

  // Lock order: lifecycle, global, outbound writer, a queue's lock, the block pool's lock.
  CriticalSection lifecycleLock;  // Initialize against Shutdown
  CriticalSection globalLock;
  CriticalSection writerLock;  // one record in the outbound buffer at a time

  HANDLE device = INVALID_HANDLE_VALUE;
  BYTE* inboundBuffer = nullptr;
  ULONGLONG inboundLength = 0;
  BYTE* outboundBuffer = nullptr;
  ULONGLONG outboundLength = 0;

  NF_EventHandler* handler = nullptr;
  IpEventHandler* ipHandler = nullptr;
  bool initialised = false;
  // The I/O thread ended by itself: the device's reads failed or ended. Read without the global
  // lock, which a thread stuck in a request to a frozen driver may hold.
  std::atomic<bool> deviceLost{false};
  ContextStore<TcpContext> tcp;
  ContextStore<UdpContext> udp;
  DWORD tcpChunkSize = kDefaultTcpChunkSize;
  int inboundThreads = 1;
  DWORD options = 0;
  DWORD tcpTimeout = 0;
  DWORD lastTimeoutPass = 0;

  HANDLE ioThread = nullptr;
  HANDLE ioThreadStarted;
  HANDLE ioThreadEnded;
  HANDLE stopEvent;
  HANDLE readEvent;
  HANDLE writeEvent;

  BlockPool pool;
  EventQueue<NFEvent> inbound;
  EventQueue<NFEventOut> outbound;
};

// Built on first use and kept for the process's whole life.
ClientState& Client();

// The option bits of SetOptions.
inline DWORD ClientOptions() {
  AutoLock lock(Client().globalLock);
  return Client().options;
}

}  // namespace nfapi
