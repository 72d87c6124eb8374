// Every live context of one kind: the endpoint table that finds them and the list that keeps
// them in creation order. Guarded by the client's global lock.
#pragma once

#include <memory>
#include <new>

#include "block_pool.h"
#include "endpoint_table.h"

namespace nfapi {

template <class Context>
class ContextStore {
 public:
  void Open() {
    table_.reset(new (std::nothrow) EndpointTable<Context>);
    head_ = tail_ = nullptr;
    count_ = 0;
  }
  bool IsOpen() const { return table_ != nullptr; }

  // Deletes every context in creation order with all its data, then the table.
  void Close(BlockPool& pool) {
    while (head_) Delete(head_, pool);
    table_.reset();
  }

  // A new context at the end of the list; none when the id is taken or memory is short.
  Context* Create(ULONGLONG id) {
    if (!table_) return nullptr;
    Context* context = new (std::nothrow) Context;
    if (!context) return nullptr;
    context->id = id;
    context->serial = ++lastSerial_;
    if (!table_->Insert(context)) {
      delete context;
      return nullptr;
    }
    context->listPrev = tail_;
    if (tail_)
      tail_->listNext = context;
    else
      head_ = context;
    tail_ = context;
    ++count_;
    return context;
  }

  void Delete(Context* context, BlockPool& pool) {
    context->receiveList.FreeAll(pool);
    context->sendList.FreeAll(pool);
    context->receivePostList.FreeAll(pool);
    context->sendPostList.FreeAll(pool);
    table_->Remove(context);
    (context->listPrev ? context->listPrev->listNext : head_) = context->listNext;
    (context->listNext ? context->listNext->listPrev : tail_) = context->listPrev;
    --count_;
    delete context;
  }

  Context* Find(ULONGLONG id) const { return table_ ? table_->Find(id) : nullptr; }
  // The same context a job saw before it released the lock, or none when it was freed since.
  Context* Find(ULONGLONG id, ULONGLONG serial) const {
    Context* context = Find(id);
    return context && context->serial == serial ? context : nullptr;
  }
  Context* First() const { return head_; }
  DWORD Count() const { return count_; }
  DWORD BucketCount() const { return table_ ? table_->BucketCount() : 0; }

 private:
  std::unique_ptr<EndpointTable<Context>> table_;
  Context* head_ = nullptr;
  Context* tail_ = nullptr;
  DWORD count_ = 0;
  ULONGLONG lastSerial_ = 0;
};

}  // namespace nfapi
