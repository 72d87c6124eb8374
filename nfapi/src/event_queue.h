// Merges the events of each endpoint into pending bits and hands them out as one job per
// endpoint at a time: a burst of records becomes one job, and one endpoint's jobs never overlap.
#pragma once

#include <deque>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "block_pool.h"
#include "critical_section.h"
#include "driver_record.h"
#include "job_thread_pool.h"
#include "win32/handles.h"

namespace nfapi {

// Called on each worker thread as it starts and ends.
using WorkerHook = void (*)();

template <class Job>
class EventQueue : public ThreadJobSource {
 public:
  EventQueue(BlockPool& pool, WorkerHook started, WorkerHook stopped)
      : blocks_(pool), started_(started), stopped_(stopped), jobFinished_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~EventQueue() {
    pool_.Stop();
    CloseHandle(jobFinished_);
  }

  // Merges the bit of `code` into the endpoint's pending bits; codes of no endpoint kind are ignored.
  void Push(ULONGLONG id, int code) {
    EndpointKind kind = EndpointKindOfCode(code);
    if (kind == kNoEndpoint) return;
    DWORD bit = 1u << code;
    AutoLock lock(lock_);
    auto [entry, added] = Bits(kind).try_emplace(id, bit);
    if (added)
      pending_.push_back(Pending{id, kind});
    else
      entry->second |= bit;
  }
  // Push, then wake a worker unless a batch is being applied (its end wakes them once).
  void PushAndWake(ULONGLONG id, int code) {
    Push(id, code);
    AutoLock lock(lock_);
    if (!dispatching_) pool_.Wake();
  }
  void SetDispatching(bool dispatching) {
    AutoLock lock(lock_);
    dispatching_ = dispatching;
  }
  void WakeUnlessDispatching() {
    AutoLock lock(lock_);
    if (!dispatching_) pool_.Wake();
  }
  // Endpoints pending or in progress.
  std::size_t Load() {
    AutoLock lock(lock_);
    return pending_.size() + tcpInProgress_.size() + udpInProgress_.size();
  }
  HANDLE JobFinishedEvent() const { return jobFinished_; }
  JobThreadPool& Pool() { return pool_; }
  // Forgets every pending event; called when no worker runs.
  void Clear() {
    AutoLock lock(lock_);
    pending_.clear();
    tcpBits_.clear();
    udpBits_.clear();
    tcpInProgress_.clear();
    udpInProgress_.clear();
  }

  ThreadJob* GetNextJob() override {
    AutoLock lock(lock_);
    for (auto entry = pending_.begin(); entry != pending_.end();) {
      if (InProgress(entry->kind).count(entry->id)) {
        ++entry;
        continue;
      }
      auto& bits = Bits(entry->kind);
      auto found = bits.find(entry->id);
      if (found == bits.end()) {
        entry = pending_.erase(entry);
        continue;
      }
      void* memory = blocks_.Allocate(sizeof(Job));
      if (!memory) return nullptr;
      Job* job = new (memory) Job(entry->kind, entry->id, found->second);
      bits.erase(found);
      InProgress(entry->kind).insert(entry->id);
      pending_.erase(entry);
      return job;
    }
    return nullptr;
  }
  void JobFinished(ThreadJob* finished) override {
    Job* job = static_cast<Job*>(finished);
    AutoLock lock(lock_);
    InProgress(job->kind).erase(job->id);
    job->~Job();
    blocks_.Free(job);
    SetEvent(jobFinished_);
    if (!dispatching_ && !pending_.empty()) pool_.Wake();
  }
  void ThreadStarted() override { started_(); }
  void ThreadStopped() override { stopped_(); }

 private:
  struct Pending {
    ULONGLONG id;
    EndpointKind kind;
  };
  std::unordered_map<ULONGLONG, DWORD>& Bits(EndpointKind kind) { return kind == kTcpEndpoint ? tcpBits_ : udpBits_; }
  std::unordered_set<ULONGLONG>& InProgress(EndpointKind kind) {
    return kind == kTcpEndpoint ? tcpInProgress_ : udpInProgress_;
  }

  BlockPool& blocks_;
  WorkerHook started_;
  WorkerHook stopped_;
  std::deque<Pending> pending_;
  std::unordered_map<ULONGLONG, DWORD> tcpBits_;
  std::unordered_map<ULONGLONG, DWORD> udpBits_;
  std::unordered_set<ULONGLONG> tcpInProgress_;
  std::unordered_set<ULONGLONG> udpInProgress_;
  HANDLE jobFinished_;
  bool dispatching_ = false;
  JobThreadPool pool_;
  CriticalSection lock_;
};

}  // namespace nfapi
