// The status page every tapped program maps read-only: a memory file of kestrixd's, handed to
// each program in the reply to its hello, that tells whether a client holds the device. Runs on
// kestrixd's one thread; the programs read it at any time.
#pragma once

#include "tap_protocol.h"

namespace kestrixd {

class TapStatusPage {
 public:
  TapStatusPage() = default;
  ~TapStatusPage();
  TapStatusPage(const TapStatusPage&) = delete;
  TapStatusPage& operator=(const TapStatusPage&) = delete;

  // Makes and maps the memory file; false when it cannot be.
  bool Create();
  void SetClientOpen(bool open);
  void SetGeneration(std::uint32_t generation);
  // The memory file, passed to the programs; -1 before Create.
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
  kestrixtap::StatusPage* page_ = nullptr;
};

}  // namespace kestrixd
