/*
 * Turns SIGTERM and SIGINT into events on the asio loop. Block masks them and opens a signalfd for
 * them, and StopSignals waits for that descriptor to become readable, reads one signal and calls
 * stop with its number.
 */
#include "stop_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "companion_log.h"

namespace vozoviri {

int StopSignals::Block(std::string& error) {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  // pthread_sigmask returns its error number rather than setting errno, whereas signalfd reports
  // through errno.
  int failure = pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  int descriptor = failure == 0 ? signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC) : -1;
  if (failure == 0 && descriptor < 0) failure = errno;
  if (failure != 0) error = std::string("cannot watch SIGTERM and SIGINT: ") + std::strerror(failure);
  return descriptor;
}

StopSignals::StopSignals(boost::asio::io_context& io, int descriptor, std::function<void(int)> stop)
    : descriptor_(io, descriptor), stop_(std::move(stop)) {
  WaitForOne();
}

void StopSignals::WaitForOne() {
  descriptor_.async_wait(boost::asio::posix::stream_descriptor::wait_read, [this](const boost::system::error_code& failure) {
    if (failure) return;
    signalfd_siginfo signal{};
    if (::read(descriptor_.native_handle(), &signal, sizeof signal) == sizeof signal) {
      // Only the first signal is delivered; no new wait is armed after it.
      stop_(static_cast<int>(signal.ssi_signo));
    } else if (errno == EAGAIN || errno == EINTR) {
      WaitForOne();
    } else {
      LogLine(std::string("cannot read SIGTERM and SIGINT: ") + std::strerror(errno));
    }
  });
}

}  // namespace vozoviri
