/*
 * Builds record chunks from the pool and keeps them in a doubly linked list. Data appended to a
 * list tops up the last chunk when it fits, and otherwise goes into new chunks. Zero-length
 * records are never merged, so they stay as separate end markers.
 */
#include "chunk.h"

#include <cstring>

namespace nfapi {

Chunk* NewChunk(BlockPool& pool, DWORD room, int code, ULONGLONG id, std::size_t alignment) {
  // Room is the requested payload size. Any alignment rounding only enlarges the block, so room
  // never counts those extra bytes.
  auto* chunk = static_cast<Chunk*>(pool.Allocate(sizeof(Chunk) + room, alignment));
  if (!chunk) return nullptr;
  chunk->next = chunk->prev = nullptr;
  chunk->room = room;
  chunk->reserved = 0;
  chunk->record.code = code;
  chunk->record.endpointId = id;
  chunk->record.length = 0;
  return chunk;
}

void ChunkList::PushBack(Chunk* chunk) {
  chunk->next = nullptr;
  chunk->prev = tail_;
  if (tail_)
    tail_->next = chunk;
  else
    head_ = chunk;
  tail_ = chunk;
}

void ChunkList::PushFront(Chunk* chunk) {
  chunk->prev = nullptr;
  chunk->next = head_;
  if (head_)
    head_->prev = chunk;
  else
    tail_ = chunk;
  head_ = chunk;
}

// Null on an empty list. The popped chunk has its links cleared, so it can be pushed onto another
// list.
Chunk* ChunkList::PopFront() {
  Chunk* chunk = head_;
  if (!chunk) return nullptr;
  head_ = chunk->next;
  if (head_)
    head_->prev = nullptr;
  else
    tail_ = nullptr;
  chunk->next = chunk->prev = nullptr;
  return chunk;
}

void ChunkList::FreeAll(BlockPool& pool) {
  while (Chunk* chunk = PopFront()) pool.Free(chunk);
}

bool AppendDriverData(BlockPool& pool, ChunkList& list, DWORD& bytes, const DriverRecord& header,
                      const BYTE* payload) {
  DWORD length = header.length;
  Chunk* last = list.Back();
  // Both lengths must be nonzero. An end-of-stream record never joins a chunk, and nothing joins
  // one. The sum is computed in 64 bits so that it cannot wrap around before the room check.
  if (length > 0 && last && last->record.length > 0 &&
      ULONGLONG{last->record.length} + length <= last->room) {
    std::memcpy(last->Payload() + last->record.length, payload, length);
    last->record.length += length;
  } else {
    if (length > kMaxDataPayload) return false;
    // The chunk gets the full room whatever this record's length, so later records can join it.
    Chunk* chunk = NewChunk(pool, kMaxDataPayload, header.code, header.endpointId);
    if (!chunk) return false;
    std::memcpy(chunk->Payload(), payload, length);
    chunk->record.length = length;
    list.PushBack(chunk);
  }
  bytes += length;
  return true;
}

bool AppendPostedData(BlockPool& pool, ChunkList& list, DWORD& bytes, int code, ULONGLONG id, const char* data,
                      DWORD length, DWORD chunkSize) {
  // Top-up is tried only when the whole post fits one chunk. A longer post always starts new
  // chunks.
  if (length <= chunkSize) {
    Chunk* last = list.Back();
    if (length > 0 && last && last->record.length > 0 && ULONGLONG{last->record.length} + length <= last->room) {
      std::memcpy(last->Payload() + last->record.length, data, length);
      last->record.length += length;
      bytes += length;
      return true;
    }
  }
  DWORD offset = 0;
  // A do-while, so a zero-length post still queues one empty chunk, the end marker. Example: 10000
  // bytes with chunkSize 4096 make chunks of 4096, 4096 and 1808.
  do {
    DWORD part = length - offset < chunkSize ? length - offset : chunkSize;
    Chunk* chunk = NewChunk(pool, chunkSize, code, id);
    if (!chunk) return false;
    if (part) std::memcpy(chunk->Payload(), data + offset, part);
    chunk->record.length = part;
    list.PushBack(chunk);
    bytes += part;
    offset += part;
  } while (offset < length);
  return true;
}

Chunk* NewDatagramChunk(BlockPool& pool, const DriverRecord& header, const BYTE* payload) {
  // Room is exactly the datagram length, and the block is rounded up to 256 bytes. Datagram chunks
  // are never topped up.
  Chunk* chunk = NewChunk(pool, header.length, header.code, header.endpointId, kDatagramChunkAlignment);
  if (!chunk) return nullptr;
  std::memcpy(chunk->Payload(), payload, header.length);
  chunk->record.length = header.length;
  return chunk;
}

}  // namespace nfapi
