// The unit of every context data list: a driver record (header and payload) with list links.
// The header sits right before the payload, so a chunk goes to the driver in one piece.
#pragma once

#include <cstddef>

#include "block_pool.h"
#include "driver_record.h"

namespace nfapi {

struct Chunk {
  Chunk* next;
  Chunk* prev;
  DWORD room;  // payload capacity
  DWORD reserved;
  DriverRecord record;  // record.length counts the payload bytes held

  BYTE* Payload() { return reinterpret_cast<BYTE*>(this + 1); }
  const BYTE* Payload() const { return reinterpret_cast<const BYTE*>(this + 1); }
};
static_assert(offsetof(Chunk, record) + sizeof(DriverRecord) == sizeof(Chunk), "payload follows the header");

// Datagram chunks from the driver are rounded up to this: few size classes, and a small datagram
// a small block, where whole pages made each block past the pool's free ones a fresh page to
// fault in and, once freed, to give back.
constexpr std::size_t kDatagramChunkAlignment = 256;

// An empty chunk of the given room, or none when the pool has no memory.
Chunk* NewChunk(BlockPool& pool, DWORD room, int code, ULONGLONG id, std::size_t alignment = 0);

class ChunkList {
 public:
  bool Empty() const { return !head_; }
  Chunk* Front() const { return head_; }
  Chunk* Back() const { return tail_; }
  void PushBack(Chunk* chunk);
  void PushFront(Chunk* chunk);
  Chunk* PopFront();
  void FreeAll(BlockPool& pool);

 private:
  Chunk* head_ = nullptr;
  Chunk* tail_ = nullptr;
};

// Driver data (records 2 and 3) joins the list's last chunk while that stays within the room of
// a driver chunk; an empty record always makes a chunk of its own, and nothing is added to one.
// False when no chunk could be allocated.
bool AppendDriverData(BlockPool& pool, ChunkList& list, DWORD& bytes, const DriverRecord& header,
                      const BYTE* payload);

// Posted TCP data in chunks of chunkSize, topping up the last chunk first. False on an allocation
// failure; the chunks queued until then stay.
bool AppendPostedData(BlockPool& pool, ChunkList& list, DWORD& bytes, int code, ULONGLONG id, const char* data,
                      DWORD length, DWORD chunkSize);

// One datagram record in a chunk of its own.
Chunk* NewDatagramChunk(BlockPool& pool, const DriverRecord& header, const BYTE* payload);

// Subtracts without going below zero.
inline void Deduct(DWORD& count, DWORD amount) { count = amount < count ? count - amount : 0; }

}  // namespace nfapi
