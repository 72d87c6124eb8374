/*
 * Checks nfapi::BlockPool: how a size and an alignment pick a block size, reuse of a freed block
 * of its class, the caps on free blocks per class and on the number of classes, and Destroy
 * emptying all of them.
 */
#include <vector>

#include <gtest/gtest.h>

#include "block_pool.h"

namespace {

TEST(BlockPool, SizeZeroGivesNothingAndAlignmentAlwaysGrowsTheSize) {
  nfapi::BlockPool pool;
  EXPECT_EQ(pool.Allocate(0), nullptr);
  EXPECT_EQ(pool.Allocate(0, 4096), nullptr);
  struct Case {
    std::size_t size, alignment, blockSize;
  } cases[] = {{100, 0, 100}, {4000, 4096, 4096}, {4096, 4096, 8192}, {1, 4096, 4096}, {8193, 4096, 12288}};
  for (const Case& c : cases) {
    void* block = pool.Allocate(c.size, c.alignment);
    ASSERT_NE(block, nullptr);
    pool.Free(block);
    EXPECT_EQ(pool.FreeBlocks(c.blockSize), 1u) << c.size << " aligned to " << c.alignment;
    // The block of that class is reused rather than fresh memory taken.
    EXPECT_EQ(pool.Allocate(c.size, c.alignment), block);
    pool.Free(block);
  }
}

TEST(BlockPool, KeepsAtMostOneHundredFreeBlocksOfASizeOrTheGivenLimit) {
  nfapi::BlockPool pool;
  std::vector<void*> blocks;
  for (int i = 0; i < 150; ++i) blocks.push_back(pool.Allocate(64));
  for (void* block : blocks) pool.Free(block);
  EXPECT_EQ(pool.FreeBlocks(64), nfapi::BlockPool::kMaxFreeBlocks);

  blocks.clear();
  for (int i = 0; i < 20; ++i) blocks.push_back(pool.Allocate(32));
  // The second argument lowers the cap for this free: of the 20 blocks of 32 only 5 are kept.
  for (void* block : blocks) pool.Free(block, 5);
  EXPECT_EQ(pool.FreeBlocks(32), 5u);
  pool.Free(nullptr);
}

TEST(BlockPool, AtMostOneHundredSizeClassesAndDestroyForgetsThem) {
  nfapi::BlockPool pool;
  // Sizes 1 to 120 each open a class until kMaxClasses exist; a block of 101 or more finds no
  // class and is given back.
  for (std::size_t size = 1; size <= 120; ++size) pool.Free(pool.Allocate(size));
  EXPECT_EQ(pool.Classes(), nfapi::BlockPool::kMaxClasses);
  EXPECT_EQ(pool.FreeBlocks(100), 1u);
  EXPECT_EQ(pool.FreeBlocks(101), 0u);  // no class left for it: given back
  pool.Destroy();
  EXPECT_EQ(pool.Classes(), 0);
  EXPECT_EQ(pool.FreeBlocks(1), 0u);
}

}  // namespace
