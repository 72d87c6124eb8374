// The allocator of records, chunks and jobs: free blocks are kept per exact size, so the few
// fixed sizes the client uses are recycled instead of going back to the system.
#pragma once

#include <cstddef>

#include "critical_section.h"

namespace nfapi {

class BlockPool {
 public:
  static constexpr int kMaxClasses = 100;
  static constexpr DWORD kMaxFreeBlocks = 100;

  BlockPool() = default;
  ~BlockPool() { Destroy(); }
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // Size 0 gives none. A positive alignment rounds the size up to the next multiple, and a size
  // that already is one still grows by a whole alignment.
  void* Allocate(std::size_t size, std::size_t alignment = 0);
  // Keeps the block for reuse unless its class already holds kMaxFreeBlocks free blocks, or a
  // nonzero limit and that many.
  void Free(void* block, DWORD limit = 0);
  // Gives every free block back to the system and forgets the classes.
  void Destroy();

  DWORD FreeBlocks(std::size_t blockSize);
  int Classes();

 private:
  // In front of the memory handed out; a multiple of 16 so that the memory stays 16-aligned.
  struct alignas(16) Header {
    Header* next;
    std::size_t size;
  };
  struct SizeClass {
    std::size_t size;
    DWORD freeCount;
    Header* freeList;
  };
  SizeClass* FindClass(std::size_t size);

  CriticalSection lock_;
  SizeClass classes_[kMaxClasses] = {};
  int classCount_ = 0;
};

}  // namespace nfapi
