// Finds a context by its 64-bit endpoint id: a fixed array of bucket chains through the
// contexts' own bucket links.
#pragma once

#include <vector>

#include "win32/types.h"

namespace nfapi {

template <class Context>
class EndpointTable {
 public:
  static constexpr DWORD kBuckets = 12289;

  EndpointTable() : buckets_(kBuckets, nullptr) {}

  // Refuses an id that is already there.
  bool Insert(Context* context) {
    Context*& head = buckets_[Bucket(context->id)];
    for (Context* c = head; c; c = c->bucketLink)
      if (c->id == context->id) return false;
    context->bucketLink = head;
    head = context;
    return true;
  }
  Context* Find(ULONGLONG id) const {
    for (Context* c = buckets_[Bucket(id)]; c; c = c->bucketLink)
      if (c->id == id) return c;
    return nullptr;
  }
  bool Remove(Context* context) {
    for (Context** link = &buckets_[Bucket(context->id)]; *link; link = &(*link)->bucketLink)
      if (*link == context) {
        *link = context->bucketLink;
        context->bucketLink = nullptr;
        return true;
      }
    return false;
  }
  DWORD BucketCount() const { return static_cast<DWORD>(buckets_.size()); }

 private:
  static std::size_t Bucket(ULONGLONG id) { return static_cast<std::size_t>(id % kBuckets); }
  std::vector<Context*> buckets_;
};

}  // namespace nfapi
