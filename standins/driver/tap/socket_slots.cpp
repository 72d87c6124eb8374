#include "socket_slots.h"

#include <sched.h>
#include <sys/mman.h>

#include <new>

namespace kestrixtap {
namespace {
// Descriptors past this are not tapped. The table is mapped untouched, so only the pages of the
// descriptors in use take memory.
constexpr int kSlots = 1 << 16;
}  // namespace

SocketSlots& SocketSlots::Instance() {
  static SocketSlots slots;
  return slots;
}

SocketSlots::SocketSlots() {
  void* memory = mmap(nullptr, sizeof(Slot) * kSlots, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                      -1, 0);
  // Zeroed pages are slots in their initial state: unlocked, unused, an empty entry.
  if (memory != MAP_FAILED) slots_ = static_cast<Slot*>(memory);
}

SocketSlots::Slot* SocketSlots::At(int fd) const {
  if (!slots_ || fd < 0 || fd >= kSlots) return nullptr;
  return &slots_[fd];
}

void SocketSlots::Lock(const Slot& slot) {
  std::uint32_t expected = 0;
  while (!slot.lock.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
    expected = 0;
    sched_yield();
  }
}

void SocketSlots::Unlock(const Slot& slot) { slot.lock.store(0, std::memory_order_release); }

bool SocketSlots::Empty(int fd) const {
  Slot* slot = At(fd);
  return !slot || slot->used.load(std::memory_order_acquire) == 0;
}

bool SocketSlots::Get(int fd, SocketEntry& entry) const {
  Slot* slot = At(fd);
  if (!slot || slot->used.load(std::memory_order_acquire) == 0) return false;
  Lock(*slot);
  bool used = slot->used.load(std::memory_order_relaxed) != 0;
  if (used) entry = slot->entry;
  Unlock(*slot);
  return used;
}

void SocketSlots::Set(int fd, const SocketEntry& entry) {
  Slot* slot = At(fd);
  if (!slot) return;
  Lock(*slot);
  slot->entry = entry;
  slot->used.store(1, std::memory_order_release);
  Unlock(*slot);
}

bool SocketSlots::Take(int fd, SocketEntry& entry) {
  Slot* slot = At(fd);
  if (!slot || slot->used.load(std::memory_order_acquire) == 0) return false;
  Lock(*slot);
  bool used = slot->used.exchange(0, std::memory_order_acq_rel) != 0;
  if (used) entry = slot->entry;
  Unlock(*slot);
  return used;
}

}  // namespace kestrixtap
