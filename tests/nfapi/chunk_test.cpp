/*
 * Checks how nfapi builds chunk lists: driver records join the last chunk while the whole record
 * fits, posted data is cut to a chunk size and tops up the last chunk only when the whole post
 * fits, lists keep both links, Deduct stops at zero, and a datagram chunk is one small pool block.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chunk.h"

namespace {

// Holds the pool, the list and the running byte count that the Append functions update together;
// the destructor gives every chunk back to the pool before the members are destroyed, the pool
// last.
struct Lists {
  nfapi::BlockPool pool;
  nfapi::ChunkList list;
  DWORD bytes = 0;
  ~Lists() { list.FreeAll(pool); }

  std::vector<DWORD> Lengths() const {
    std::vector<DWORD> lengths;
    for (nfapi::Chunk* c = list.Front(); c; c = c->next) lengths.push_back(c->record.length);
    return lengths;
  }
  std::string Contents() const {
    std::string text;
    for (nfapi::Chunk* c = list.Front(); c; c = c->next)
      text.append(reinterpret_cast<const char*>(c->Payload()), c->record.length);
    return text;
  }
};

// A repeating 23-byte cycle from the seed, so a byte out of place shows in the joined contents.
std::string Pattern(std::size_t length, char seed) {
  std::string text(length, '\0');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(seed + i % 23);
  return text;
}

TEST(Chunks, DriverDataJoinsTheLastChunkWhileItFits) {
  struct Case {
    const char* name;
    std::vector<DWORD> records;
    std::vector<DWORD> chunks;
  } cases[] = {
      {"two of 70000: two chunks", {70000, 70000}, {70000, 70000}},
      {"two of 60000: one chunk", {60000, 60000}, {120000}},
      {"exactly the room", {131072 - 10, 10}, {131072}},
      {"empty after data: its own chunk", {500, 0}, {500, 0}},
      {"data after an end: not merged into it", {0, 500}, {0, 500}},
  };
  // Two records of 60000 make 120000, within 131072, so the second joins the first; two of 70000
  // would make 140000 and the second starts a chunk. A zero-length record never merges, before or
  // after data.
  for (const Case& c : cases) {
    Lists lists;
    std::string sent;
    for (DWORD length : c.records) {
      std::string data = Pattern(length, static_cast<char>('a' + sent.size() % 7));
      sent += data;
      nfapi::DriverRecord header{nfapi::kTcpReceive, 9, length};
      ASSERT_TRUE(nfapi::AppendDriverData(lists.pool, lists.list, lists.bytes, header,
                                          reinterpret_cast<const BYTE*>(data.data())));
    }
    EXPECT_EQ(lists.Lengths(), c.chunks) << c.name;
    EXPECT_EQ(lists.Contents(), sent) << c.name;
    EXPECT_EQ(lists.bytes, sent.size()) << c.name;
    // The merged chunk keeps the endpoint id its records carried.
    EXPECT_EQ(ULONGLONG{lists.list.Front()->record.endpointId}, 9u);
  }
}

TEST(Chunks, PostsAreCutToTheChunkSizeAndTopUpTheLastChunk) {
  struct Case {
    const char* name;
    DWORD chunkSize;
    std::vector<DWORD> posts;
    std::vector<DWORD> chunks;
  } cases[] = {
      {"300000 in chunks of 131072", 131072, {300000}, {131072, 131072, 37856}},
      {"two posts of 4000", 8192, {4000, 4000}, {8000}},
      {"two posts of 5000", 8192, {5000, 5000}, {5000, 5000}},
      {"an empty post after data", 8192, {100, 0}, {100, 0}},
      {"data after an empty post", 8192, {0, 100}, {0, 100}},
      {"a long post after a short one starts a new chunk", 8192, {100, 9000}, {100, 8192, 808}},
  };
  // 300000 becomes 131072, 131072 and 37856; 4000 after 4000 joins as 8000, but 5000 after 5000
  // would make 10000 and 9000 after 100 would pass 8192, so each starts fresh, 9000 cut as 8192
  // and 808.
  for (const Case& c : cases) {
    Lists lists;
    std::string sent;
    for (DWORD length : c.posts) {
      std::string data = Pattern(length, 'k');
      sent += data;
      ASSERT_TRUE(nfapi::AppendPostedData(lists.pool, lists.list, lists.bytes, nfapi::kTcpSend, 4, data.data(), length,
                                          c.chunkSize));
    }
    EXPECT_EQ(lists.Lengths(), c.chunks) << c.name;
    EXPECT_EQ(lists.Contents(), sent) << c.name;
    EXPECT_EQ(lists.bytes, sent.size()) << c.name;
  }
  Lists big;
  std::string data = Pattern(300000, 'q');
  // At 8192, 300000 is 36 chunks of 8192 (294912 bytes) and 5088 left over.
  ASSERT_TRUE(nfapi::AppendPostedData(big.pool, big.list, big.bytes, nfapi::kTcpSend, 4, data.data(), 300000, 8192));
  std::vector<DWORD> expected(36, 8192);
  expected.push_back(5088);
  EXPECT_EQ(big.Lengths(), expected);
}

TEST(Chunks, ListsUnlinkFromTheFrontAndTakeAChunkBack) {
  Lists lists;
  for (DWORD n : {1u, 2u, 3u}) {
    nfapi::Chunk* chunk = nfapi::NewChunk(lists.pool, 8, nfapi::kTcpSend, n);
    ASSERT_NE(chunk, nullptr);
    lists.list.PushBack(chunk);
  }
  nfapi::Chunk* first = lists.list.PopFront();
  EXPECT_EQ(ULONGLONG{first->record.endpointId}, 1u);
  EXPECT_EQ(ULONGLONG{lists.list.Front()->record.endpointId}, 2u);
  // Putting the popped chunk back at the front and then reading Back's prev shows both links were
  // kept.
  lists.list.PushFront(first);
  EXPECT_EQ(lists.list.Front(), first);
  EXPECT_EQ(ULONGLONG{lists.list.Back()->record.endpointId}, 3u);
  EXPECT_EQ(ULONGLONG{lists.list.Back()->prev->record.endpointId}, 2u);
  DWORD count = 5;
  // Deduct clamps at zero instead of wrapping: 5 less 9 leaves 0.
  nfapi::Deduct(count, 9);
  EXPECT_EQ(count, 0u);
}

}  // namespace

// A small datagram takes a small block: the size of its record rounded up to the datagram
// alignment, kept by the pool in that class once freed.
TEST(Chunks, ADatagramChunkIsItsRecordRoundedToTheDatagramAlignment) {
  nfapi::BlockPool pool;
  std::string payload = Pattern(136, 'd');
  nfapi::DriverRecord header{11, 7, static_cast<DWORD>(payload.size())};
  nfapi::Chunk* chunk = nfapi::NewDatagramChunk(pool, header, reinterpret_cast<const BYTE*>(payload.data()));
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk->Payload()), chunk->record.length), payload);
  // Free takes the chunk pointer itself, so the chunk and its payload are one pool block.
  pool.Free(chunk);
  std::size_t size = sizeof(nfapi::Chunk) + payload.size();
  // Adds a whole alignment even to an exact multiple, the same rule the pool applies to aligned
  // sizes.
  std::size_t rounded = size + nfapi::kDatagramChunkAlignment - size % nfapi::kDatagramChunkAlignment;
  EXPECT_LE(rounded, 512u);
  EXPECT_EQ(pool.FreeBlocks(rounded), 1u);
}
