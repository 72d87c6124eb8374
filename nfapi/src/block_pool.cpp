/*
 * A block allocator that recycles freed blocks by exact size. Allocate takes a block from its
 * size's free list under the lock, or else gets fresh memory from malloc with a Header in front
 * that records the size. Free uses that recorded size to find the class, so every block must come
 * from Allocate. A size class exists only after the first block of that size is freed, so the
 * first Allocate of each size always goes to malloc.
 */
#include "block_pool.h"

#include <cstdlib>

namespace nfapi {

// Linear search over at most kMaxClasses entries; sizes must match exactly.
BlockPool::SizeClass* BlockPool::FindClass(std::size_t size) {
  for (int i = 0; i < classCount_; ++i)
    if (classes_[i].size == size) return &classes_[i];
  return nullptr;
}

void* BlockPool::Allocate(std::size_t size, std::size_t alignment) {
  if (size == 0) return nullptr;
  // Example: size 100 with alignment 256 gives 100 + 256 - 100 = 256. Size 256 gives 256 + 256 - 0
  // = 512.
  if (alignment > 0) size += alignment - size % alignment;
  {
    AutoLock lock(lock_);
    if (SizeClass* sizeClass = FindClass(size); sizeClass && sizeClass->freeList) {
      Header* block = sizeClass->freeList;
      sizeClass->freeList = block->next;
      --sizeClass->freeCount;
      // The caller's memory starts just past the header, which stays on the block for Free.
      return block + 1;
    }
  }
  // Called outside the lock, so other threads are not held up by the system allocator.
  auto* block = static_cast<Header*>(std::malloc(sizeof(Header) + size));
  if (!block) return nullptr;
  block->next = nullptr;
  // Holds the rounded size, so Free finds the same class that Allocate searched.
  block->size = size;
  return block + 1;
}

void BlockPool::Free(void* memory, DWORD limit) {
  if (!memory) return;
  Header* block = static_cast<Header*>(memory) - 1;
  {
    AutoLock lock(lock_);
    SizeClass* sizeClass = FindClass(block->size);
    if (sizeClass) {
      // With limit 10 and 10 blocks already free, the block goes back to the system.
      if (sizeClass->freeCount < kMaxFreeBlocks && (limit == 0 || sizeClass->freeCount < limit)) {
        block->next = sizeClass->freeList;
        sizeClass->freeList = block;
        ++sizeClass->freeCount;
        return;
      }
    } else if (classCount_ < kMaxClasses) {
      block->next = nullptr;
      classes_[classCount_++] = SizeClass{block->size, 1, block};
      return;
    }
  }
  std::free(block);
}

// Only free blocks are released. Blocks still handed out keep their headers, and freeing them
// later starts new classes.
void BlockPool::Destroy() {
  AutoLock lock(lock_);
  for (int i = 0; i < classCount_; ++i) {
    for (Header* block = classes_[i].freeList; block;) {
      Header* next = block->next;
      std::free(block);
      block = next;
    }
    classes_[i] = SizeClass{};
  }
  classCount_ = 0;
}

DWORD BlockPool::FreeBlocks(std::size_t blockSize) {
  AutoLock lock(lock_);
  SizeClass* sizeClass = FindClass(blockSize);
  return sizeClass ? sizeClass->freeCount : 0;
}

int BlockPool::Classes() {
  AutoLock lock(lock_);
  return classCount_;
}

}  // namespace nfapi
