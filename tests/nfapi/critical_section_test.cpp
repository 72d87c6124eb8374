#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "critical_section.h"
#include "win32/synch.h"

namespace {

// A handler called under AutoUnlock must find the lock free however deeply its caller held it.
TEST(CriticalSection, AutoUnlockReleasesEveryLevelAndRestoresThem) {
  nfapi::CriticalSection lock;
  std::atomic<bool> taken{false};
  {
    nfapi::AutoLock a(lock);
    nfapi::AutoLock b(lock);
    nfapi::AutoLock c(lock);
    {
      nfapi::AutoUnlock unlock(lock);
      EXPECT_FALSE(lock.HeldByCaller());
      std::thread other([&] {
        nfapi::AutoLock inOther(lock);
        taken = true;
      });
      other.join();
      EXPECT_TRUE(taken);
    }
    EXPECT_TRUE(lock.HeldByCaller());
  }
  EXPECT_FALSE(lock.HeldByCaller());
  // Released as many times as it was entered: another thread gets it now.
  std::thread again([&] {
    nfapi::AutoLock inOther(lock);
    EXPECT_TRUE(lock.HeldByCaller());
  });
  again.join();
  // Unlocking what one does not hold does nothing.
  { nfapi::AutoUnlock unlock(lock); }
  EXPECT_FALSE(lock.HeldByCaller());
}

}  // namespace
