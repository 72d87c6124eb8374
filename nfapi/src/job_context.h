// What a job holds of its endpoint: the context, found again by id and serial each time the job
// takes the global lock back, since another thread may free it while the lock is released (an
// outbound close job, a connect answer, the inbound job's own forgetting of a connection).
#pragma once

#include "chunk.h"
#include "client_state.h"
#include "device.h"

namespace nfapi {

template <class Context>
class JobContext {
 public:
  JobContext(ContextStore<Context>& store, Context* context)
      : store_(store), id_(context->id), serial_(context->serial), context_(context) {}

  Context* operator->() const { return context_; }
  Context* Get() const { return context_; }
  ULONGLONG Id() const { return id_; }

  // Runs f with the global lock fully released; false when the context is gone afterwards.
  template <class F>
  bool Unlocked(F&& f) {
    {
      AutoUnlock unlock(Client().globalLock);
      f();
    }
    context_ = store_.Find(id_, serial_);
    return context_ != nullptr;
  }

  enum class Send { kSent, kFailed, kGone };
  // Sends the first chunk of a list with the lock released. A chunk that did not go stays first;
  // a sent one is taken off the list and its bytes are deducted from the count and the budget.
  Send SendFirst(ChunkList Context::*list, DWORD Context::*bytes, DWORD& budget) {
    Chunk* chunk = (context_->*list).PopFront();
    ResultCode result = kFailure;
    if (!Unlocked([&] { result = SendRecord(chunk->record.code, chunk->record.endpointId, chunk->Payload(),
                                            chunk->record.length); })) {
      Client().pool.Free(chunk);
      return Send::kGone;
    }
    if (result != kSuccess) {
      (context_->*list).PushFront(chunk);
      return Send::kFailed;
    }
    Deduct(context_->*bytes, chunk->record.length);
    Deduct(budget, chunk->record.length);
    Client().pool.Free(chunk);
    return Send::kSent;
  }

 private:
  ContextStore<Context>& store_;
  ULONGLONG id_;
  ULONGLONG serial_;
  Context* context_;
};

}  // namespace nfapi
