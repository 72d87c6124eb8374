#include "socket_slots.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>

#include <cstring>
#include <type_traits>

namespace kestrixtap {
namespace {
// Descriptors past this are not tapped: their calls all go straight to the system. The table is
// mapped untouched, so only the pages of the descriptors in use take memory.
constexpr int kSlots = 1 << 16;

static_assert(std::is_trivially_copyable<SocketEntry>::value, "entries are copied word by word");

void Pause(unsigned& spins) {
  // Only another thread's writer keeps a slot odd, for a few hundred instructions.
  if (++spins % 64 == 0) sched_yield();
}

// A fork copies the table as it stands: a slot another thread was writing would stay odd in the
// child for ever, and the child's calls on that descriptor would wait for it for ever. So a fork
// waits for the writes under way, and writes that come meanwhile wait for the fork.
std::atomic<int> writers{0};
std::atomic<int> forks{0};

void BeforeFork() {
  forks.fetch_add(1);
  for (unsigned spins = 0; writers.load() != 0;) Pause(spins);
}
void AfterForkInParent() { forks.fetch_sub(1); }
void AfterForkInChild() {
  forks.store(0);
  writers.store(0);
}

void EnterWriters() {
  for (unsigned spins = 0;;) {
    writers.fetch_add(1);
    if (forks.load() == 0) return;
    writers.fetch_sub(1);
    while (forks.load() != 0) Pause(spins);
  }
}
}  // namespace

std::uint32_t SocketEntry::MarksOf() const {
  if (kind == SocketKind::kNone) return 0;
  std::uint32_t marks = kKnown;
  if (kind == SocketKind::kUdp && (hasToken || hasPeer)) marks |= kDatagrams;
  if (kind == SocketKind::kTcp && redirected) marks |= kRedirected;
  return marks;
}

class SocketSlots::Writing {
 public:
  explicit Writing(Slot& slot) : slot_(slot) {
    // No handler may run on this thread while its slot is odd: it would wait for itself.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &kept_);
    EnterWriters();
    unsigned spins = 0;
    for (;;) {
      std::uint32_t sequence = slot_.sequence.load(std::memory_order_relaxed);
      if (!(sequence & 1) &&
          slot_.sequence.compare_exchange_weak(sequence, sequence + 1, std::memory_order_acquire))
        break;
      Pause(spins);
    }
    std::atomic_thread_fence(std::memory_order_release);
  }
  ~Writing() {
    slot_.sequence.fetch_add(1, std::memory_order_release);
    writers.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &kept_, nullptr);
  }
  Writing(const Writing&) = delete;
  Writing& operator=(const Writing&) = delete;

  void Read(SocketEntry& entry) const {
    std::uint64_t words[kWords];
    for (int i = 0; i < kWords; ++i) words[i] = slot_.words[i].load(std::memory_order_relaxed);
    std::memcpy(&entry, words, sizeof entry);
  }
  void Write(const SocketEntry& entry, std::uint32_t marks) {
    std::uint64_t words[kWords] = {};
    std::memcpy(words, &entry, sizeof entry);
    for (int i = 0; i < kWords; ++i) slot_.words[i].store(words[i], std::memory_order_relaxed);
    slot_.marks.store(marks, std::memory_order_relaxed);
  }

 private:
  Slot& slot_;
  sigset_t kept_;
};

SocketSlots& SocketSlots::Instance() {
  static SocketSlots slots;
  return slots;
}

SocketSlots::SocketSlots() {
  void* memory = mmap(nullptr, sizeof(Slot) * kSlots, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                      -1, 0);
  // Zeroed pages are slots in their initial state: even, unmarked, an empty entry.
  if (memory != MAP_FAILED) slots_ = static_cast<Slot*>(memory);
  pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
}

SocketSlots::Slot* SocketSlots::At(int fd) const {
  if (!slots_ || fd < 0 || fd >= kSlots) return nullptr;
  return &slots_[fd];
}

std::uint32_t SocketSlots::Marks(int fd) const {
  Slot* slot = At(fd);
  return slot ? slot->marks.load(std::memory_order_acquire) : 0;
}

bool SocketSlots::Get(int fd, SocketEntry& entry) const {
  Slot* slot = At(fd);
  if (!slot || slot->marks.load(std::memory_order_acquire) == 0) return false;
  std::uint64_t words[kWords];
  std::uint32_t marks;
  for (unsigned spins = 0;; Pause(spins)) {
    std::uint32_t before = slot->sequence.load(std::memory_order_acquire);
    if (before & 1) continue;
    marks = slot->marks.load(std::memory_order_relaxed);
    for (int i = 0; i < kWords; ++i) words[i] = slot->words[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot->sequence.load(std::memory_order_relaxed) == before) break;
  }
  if (marks == 0) return false;
  std::memcpy(&entry, words, sizeof entry);
  return true;
}

void SocketSlots::Set(int fd, const SocketEntry& entry) {
  Slot* slot = At(fd);
  if (!slot) return;
  Writing writing(*slot);
  writing.Write(entry, entry.MarksOf());
}

bool SocketSlots::Take(int fd, SocketEntry& entry) {
  Slot* slot = At(fd);
  if (!slot || slot->marks.load(std::memory_order_acquire) == 0) return false;
  Writing writing(*slot);
  if (slot->marks.load(std::memory_order_relaxed) == 0) return false;
  writing.Read(entry);
  writing.Write(SocketEntry{}, 0);
  return true;
}

}  // namespace kestrixtap
