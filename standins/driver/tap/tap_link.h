// The tap's link to kestrixd: the status page every tapped process maps, and a few connections
// to "<name>.tap", each carrying one exchange at a time, so that threads of one program do not
// wait behind each other's connects. When kestrixd cannot be reached, or stops answering, the
// link counts as down and the tap lets everything through; it tries again a second later.
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "tap_protocol.h"

namespace kestrixtap {

class TapLink {
 public:
  static TapLink& Instance();
  // A tap socket is named in the environment.
  bool Configured() const { return path_[0] != '\0'; }
  // kestrixd is reachable and a client holds the device: only then is anything asked.
  bool ClientOpen();
  // The status page's generation (0 without a page): a pass kestrixd gave for it still holds.
  std::uint32_t Generation() const;
  // One request (with the data parts after it, and the socket to pass when passFd >= 0) and its
  // reply. False when kestrixd did not answer within timeoutMs; the link is then down.
  bool Exchange(const Request& request, const iovec* data, int dataParts, int passFd, Reply& reply,
                int timeoutMs);
  // One request that gets no reply: it waits only for room behind the requests kestrixd has not
  // read yet. False when kestrixd cannot be reached or made no room within timeoutMs; the link is
  // then down.
  bool Post(const Request& request, const iovec* data, int dataParts, int timeoutMs);
  // Counts the hellos the link said: an id kestrixd gave under an earlier one may be another
  // kestrixd's, or one a kestrixd that has restarted no longer knows.
  std::uint32_t Hellos() const { return hellos_.load(std::memory_order_acquire); }
  // Whether a link made in another process (before a fork) is ours.
  void ForgetIfInherited();

 private:
  TapLink();
  bool Up();
  int Connect() const;
  int TakeConnection();
  void ReturnConnection(int fd);
  void Down();
  bool SayHello();
  // Sends the request, and reads its reply when one is asked for.
  bool Carry(const Request& request, const iovec* data, int dataParts, int passFd, int timeoutMs, Reply* reply);

  static constexpr int kPool = 4;
  char path_[108] = {};
  std::atomic<int> owner_{0};  // the process the connections and the page belong to
  std::atomic<int> state_{0};  // 0 down, 1 someone says hello, 2 up
  std::atomic<std::int64_t> retryAtMs_{0};
  std::atomic<const StatusPage*> page_{nullptr};
  std::atomic<std::uint32_t> hellos_{0};
  std::atomic<int> idle_[kPool];
};

}  // namespace kestrixtap
