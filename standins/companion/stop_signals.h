// SIGTERM and SIGINT, blocked in every thread of the companion and read from a descriptor its
// loop watches. A handler would have to meet a thread at the right moment: a signal that comes
// while a thread is just starting, or makes its first blocking call, can be lost in between (the
// ThreadSanitizer runtime drops one that arrives while a thread enters its first wait). A blocked
// signal waits in the descriptor until the loop reads it, however early it came.
#pragma once

#include <functional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

namespace vozoviri {

class StopSignals {
 public:
  // Blocks them for the calling thread and so for every thread it starts from then on, and opens
  // the descriptor they are read from: call it first in main, before any thread starts. The
  // descriptor, or -1 with the reason.
  static int Block(std::string& error);

  // Owns the descriptor; calls `stop` with the first one that comes once the loop runs, at once
  // for one that came already.
  StopSignals(boost::asio::io_context& io, int descriptor, std::function<void(int)> stop);
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void WaitForOne();

  boost::asio::posix::stream_descriptor descriptor_;
  std::function<void(int)> stop_;
};

}  // namespace vozoviri
