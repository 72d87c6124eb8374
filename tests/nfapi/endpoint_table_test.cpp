/*
 * Tests the context store's hash table of TCP contexts. Ids spaced by the bucket count, 12289, are
 * kept apart and a repeated id is refused. Deleting a context takes it out of both lookup and the
 * creation-order list, and a serial tells a recreated id from the context it replaces. Close
 * empties the store back into the block pool.
 */
#include <gtest/gtest.h>

#include "context_store.h"
#include "contexts.h"

namespace {

TEST(EndpointTable, IdsSharingABucketAreKeptApartAndDuplicatesRefused) {
  nfapi::BlockPool pool;
  nfapi::ContextStore<nfapi::TcpContext> store;
  store.Open();
  EXPECT_EQ(store.BucketCount(), 12289u);
  // Three ids that differ by exactly the bucket count, plus the largest 64-bit id.
  const ULONGLONG ids[] = {5, 5 + 12289, 5 + 2 * 12289, 0xFFFFFFFFFFFFFFFFull};
  for (ULONGLONG id : ids) ASSERT_NE(store.Create(id), nullptr) << id;
  EXPECT_EQ(store.Create(5 + 12289), nullptr);
  EXPECT_EQ(store.Count(), 4u);
  for (ULONGLONG id : ids) EXPECT_EQ(store.Find(id)->id, id);

  // Creation order is kept, and a context that was freed is not found by its old serial.
  nfapi::TcpContext* middle = store.Find(5 + 12289);
  ULONGLONG serial = middle->serial;
  store.Delete(middle, pool);
  EXPECT_EQ(store.Find(5 + 12289), nullptr);
  EXPECT_EQ(store.Find(5)->id, 5u);
  EXPECT_EQ(store.Find(5 + 2 * 12289)->id, 5 + 2 * 12289);
  EXPECT_EQ(store.First()->id, 5u);
  EXPECT_EQ(store.First()->listNext->id, 5 + 2 * 12289);
  nfapi::TcpContext* again = store.Create(5 + 12289);
  ASSERT_NE(again, nullptr);
  // The same id is live again, but a lookup with the freed context's serial still misses, so a
  // stale reference cannot reach the new context.
  EXPECT_EQ(store.Find(5 + 12289, serial), nullptr);
  EXPECT_EQ(store.Find(5 + 12289, again->serial), again);

  store.Close(pool);
  EXPECT_EQ(store.Count(), 0u);
  EXPECT_EQ(store.Find(5), nullptr);
}

}  // namespace
