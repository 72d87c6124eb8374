/*
 * Builds the client's single process-wide state on first use and hands it out. Both worker pools
 * get callbacks that tell the current event handler when a worker thread starts or ends.
 */
#include "client_state.h"

#include "win32/synch.h"

namespace nfapi {

namespace {
void WorkerStarted() {
  NF_EventHandler* handler;
  {
    // The handler is read under the global lock but called after the lock is left, so ThreadStart
    // and ThreadEnd never run holding it.
    AutoLock lock(Client().globalLock);
    handler = Client().handler;
  }
  if (handler) handler->ThreadStart();
}
void WorkerStopped() {
  NF_EventHandler* handler;
  {
    AutoLock lock(Client().globalLock);
    handler = Client().handler;
  }
  if (handler) handler->ThreadEnd();
}
}  // namespace

// The stop event is manual-reset, so once set it stays signalled for every waiter until reset. The
// other four events are auto-reset and wake one wait each.
ClientState::ClientState()
    : ioThreadStarted(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      ioThreadEnded(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      readEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      writeEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      inbound(pool, &WorkerStarted, &WorkerStopped),
      outbound(pool, &WorkerStarted, &WorkerStopped) {}

ClientState& Client() {
  // Never destroyed: worker and I/O threads may outlive static destruction at exit.
  static ClientState* state = new ClientState;
  return *state;
}

}  // namespace nfapi
