/*
 * Reads thread ids from /proc and pins threads with sched_setaffinity. OneCoreHold calls its list
 * callback once at construction and again at destruction, and restores the caller's original mask
 * to both lists.
 */
#include "one_core.h"

#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace bench {
namespace {

// The numeric entries of a /proc folder.
std::vector<pid_t> NumericEntries(const std::string& folder) {
  std::vector<pid_t> ids;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      char* end = nullptr;
      long id = std::strtol(entry->d_name, &end, 10);
      // Only fully numeric, positive names count, so ".", ".." and "self" drop out.
      if (id > 0 && *end == '\0') ids.push_back(static_cast<pid_t>(id));
    }
    closedir(dir);
  }
  return ids;
}

void SetCores(const std::vector<pid_t>& threads, const cpu_set_t& cores) {
  for (pid_t thread : threads) sched_setaffinity(thread, sizeof cores, &cores);
}

}  // namespace

std::vector<pid_t> ThreadsOf(pid_t process) {
  return NumericEntries(process == 0 ? "/proc/self/task" : "/proc/" + std::to_string(process) + "/task");
}

std::vector<pid_t> EveryThread() {
  std::vector<pid_t> threads;
  for (pid_t process : NumericEntries("/proc")) {
    std::vector<pid_t> own = ThreadsOf(process);
    threads.insert(threads.end(), own.begin(), own.end());
  }
  return threads;
}

OneCoreHold::OneCoreHold(Threads threads) : threads_(std::move(threads)) {
  sched_getaffinity(0, sizeof free_, &free_);
  int core = 0;
  while (core < CPU_SETSIZE - 1 && !CPU_ISSET(core, &free_)) ++core;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(core, &one);
  heldThreads_ = threads_();
  for (pid_t thread : heldThreads_)
    // A thread that ended meanwhile is not there to hold.
    if (sched_setaffinity(thread, sizeof one, &one) != 0 && errno != ESRCH) held_ = false;
}

OneCoreHold::~OneCoreHold() {
  SetCores(heldThreads_, free_);
  // Listing again also restores threads started while the hold lasted.
  SetCores(threads_(), free_);
}

}  // namespace bench
