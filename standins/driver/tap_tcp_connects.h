// The tapped programs' TCP connects: where a rule wants it, the client is asked where each goes,
// as the driver asks, and its establishment and end are reported. Runs on kestrixd's one thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>

#include "record_log.h"
#include "tap_protocol.h"
#include "tap_records.h"

namespace kestrixd {

class TapTcpConnects {
 public:
  // Called once with the verdict on a connect, now or once the client answered.
  using Answer = std::function<void(const kestrixtap::Reply& reply)>;

  TapTcpConnects(TapRecords& records, RecordLog& log) : records_(records), log_(log) {}

  void AskConnect(pid_t pid, const kestrixtap::Request& request, Answer answer);
  void Established(pid_t pid, const kestrixtap::Request& request);
  void Gone(std::uint64_t id);
  // A program that ends without closing its sockets has them closed by the system: so too the
  // records.
  void ProcessEnded(pid_t pid);

 private:
  TapRecords& records_;
  RecordLog& log_;
  std::map<std::uint64_t, pid_t> owners_;  // the connections asked of the client, by id
};

}  // namespace kestrixd
