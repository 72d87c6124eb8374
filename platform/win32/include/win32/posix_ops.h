// The layer's POSIX plumbing in one place: Unix sockets by path (of any length), private
// listeners, the peer rule, the messages that carry descriptors, the serve thread with its stop
// pipe, and the executable behind a process id. The layer's own channels, the automation server
// and the stand-ins use it; nothing above the layer does, since it is what Windows does not have.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace win32::posix {

// A Unix socket's address for a path. A path that does not fit sun_path (108 bytes) is reached
// through /proc/self/fd/N of a descriptor the address holds, so it only stays usable as long as
// the object lives.
class UnixAddress {
 public:
  UnixAddress() = default;
  ~UnixAddress();
  UnixAddress(const UnixAddress&) = delete;
  UnixAddress& operator=(const UnixAddress&) = delete;

  // The address of the existing socket file at path; false (errno set) when it cannot be opened.
  bool Resolve(const std::string& path);
  const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t Size() const { return sizeof address_; }

 private:
  bool SetPath(const std::string& path);
  sockaddr_un address_{};
  int held_ = -1;
};

// A socket of the type (SOCK_STREAM, SOCK_SEQPACKET, with SOCK_NONBLOCK when wanted) connected
// to the socket file at path; -1 with errno.
int ConnectUnix(const std::string& path, int type);
// Whether something accepts connections of the type at path.
bool Answers(const std::string& path, int type = SOCK_STREAM);

// A listening socket and the path it answers at, owned: on destruction or Close it leaves the
// loop that watches it (through the hook given, when one is), is closed, and its file is
// unlinked, in that order, so that no loop is left watching a descriptor number reused.
class PrivateListener {
 public:
  PrivateListener() = default;
  PrivateListener(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  PrivateListener(PrivateListener&& other) noexcept { *this = std::move(other); }
  PrivateListener& operator=(PrivateListener&& other) noexcept;
  PrivateListener(const PrivateListener&) = delete;
  PrivateListener& operator=(const PrivateListener&) = delete;
  ~PrivateListener() { Close(); }

  // -1 when none listens.
  int Fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Called with the descriptor just before it closes, to take it out of a loop.
  void OnClose(std::function<void(int fd)> forget) { forget_ = std::move(forget); }
  void Close();

 private:
  int fd_ = -1;
  std::string path_;
  std::function<void(int fd)> forget_;
};

// A listening socket of the type (SOCK_STREAM, SOCK_SEQPACKET, with SOCK_NONBLOCK when wanted)
// at path whose file is mode 0600 from its first moment: it is bound in a fresh owner-only
// folder beside path and then renamed over path, which replaces a stale file there; the
// process's umask is left alone. None (errno set) when it cannot be made.
PrivateListener ListenPrivate(const std::string& path, int type, int backlog = 16);

// Accepting on a listener served by a ServeThread. Once the process has run out of descriptors
// (EMFILE, ENFILE) the listener rests a while, rather than being woken again at once for the
// connection it cannot take. The serve thread's only.
class RestingAcceptor {
 public:
  static constexpr int kRestMs = 250;

  void SetListener(int listener) { listener_ = listener; }
  // Adds the listener unless it rests; the wait's limit for ServeThread::Watch.
  int Watch(std::vector<pollfd>& watched);
  bool IsListener(const pollfd& ready) const { return ready.fd == listener_; }
  // The peer (close-on-exec, with the flags), or -1.
  int Accept(int flags = 0);

 private:
  int listener_ = -1;
  std::chrono::steady_clock::time_point restUntil_{};
};

// The peer of a connected Unix socket runs as our effective user or as root.
bool PeerIsTrusted(int socket);

// sendmsg of the parts, with descriptors to pass (SCM_RIGHTS); the bytes sent, or -1 with errno.
// MSG_NOSIGNAL is always added to flags.
ssize_t SendParts(int socket, const iovec* parts, std::size_t count, const int* files, std::size_t fileCount,
                  int flags = 0);
// recvmsg into the parts; the descriptors received (close-on-exec) are appended to files. The
// bytes received (0 at the end of the stream), or -1 with errno; truncated says whether the
// message or its descriptors did not fit.
ssize_t ReceiveParts(int socket, iovec* parts, std::size_t count, std::vector<int>& files, bool& truncated);

// One thread that waits for the descriptors a caller names and hands it each ready one, until
// Stop writes to its stop pipe. Both callbacks run on that thread.
class ServeThread {
 public:
  // Adds the descriptors to wait for; returns how long at most to wait for them, in
  // milliseconds (-1: no limit), for a caller that rests one for a while.
  using Watch = std::function<int(std::vector<pollfd>& watched)>;
  using Ready = std::function<void(const pollfd& ready)>;

  ServeThread() = default;
  ~ServeThread() { Stop(); }
  ServeThread(const ServeThread&) = delete;
  ServeThread& operator=(const ServeThread&) = delete;

  bool Start(Watch watch, Ready ready);
  // Returns once a callback that runs has returned; no callback runs afterwards.
  void Stop();

 private:
  void Run();
  int stopPipe_[2] = {-1, -1};
  Watch watch_;
  Ready ready_;
  std::thread thread_;
};

// "/proc/<pid>/<leaf>" (a short leaf) without the heap, for signal handlers.
void ProcPath(char (&path)[64], pid_t pid, const char* leaf);
// The path of the executable that process pid runs, from /proc/<pid>/exe; a file deleted or
// replaced since it started keeps its path (the kernel's " (deleted)" mark is cut). Writes at
// most capacity - 1 bytes and a terminating zero; the length, or -1 when the link cannot be
// read. No heap, no locks: safe in a signal handler.
ssize_t ExecutableOf(pid_t pid, char* out, std::size_t capacity);
// The same as a string; empty when it cannot be read.
std::string ExecutableOf(pid_t pid);

}  // namespace win32::posix
