#include "screen_support.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "test_support.h"

namespace uitest {

Image ReadPng(const std::string& path) {
  Image image;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  png.format = PNG_FORMAT_RGBA;
  image.rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) return Image{};
  image.width = static_cast<int>(png.width), image.height = static_cast<int>(png.height);
  return image;
}

bool SameColor(const unsigned char* a, const unsigned char* b, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

const unsigned char* StripPixel(const Image& strip, int states, int state, const RECT& dest, POINT point) {
  int cell = strip.width / states;
  int x = state * cell + static_cast<int>((point.x - dest.left) * cell / (dest.right - dest.left));
  int y = static_cast<int>((point.y - dest.top) * strip.height / (dest.bottom - dest.top));
  return strip.At(x, y);
}

namespace {
// True once a server listens on the Unix socket.
bool Accepts(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}
// Xvfb's own lock names its process id, which means nothing to a test in another PID
// namespace: two tests there can each read "their" id from one lock and share a display. A
// file lock on a claim of our own holds across namespaces, so each number has one owner.
bool ClaimDisplay(int number, int& claim) {
  claim = open(("/tmp/.parvo-test-display-" + std::to_string(number)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (claim >= 0 && flock(claim, LOCK_EX | LOCK_NB) == 0) return true;
  if (claim >= 0) close(claim);
  claim = -1;
  return false;
}
}  // namespace

XServer::XServer() {
  for (int number = 60; number < 100 && display_.empty(); ++number) {
    if (access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0) continue;
    if (!ClaimDisplay(number, claim_)) continue;
    std::string name = ":" + std::to_string(number);
    pid_ = fork();
    if (pid_ == 0) {
      execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", nullptr);
      _exit(127);
    }
    bool exited = false;
    // Ours once the lock names our server: a server of another program may hold the number.
    std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    bool ready = testsupport::WaitUntil([&] {
      exited = waitpid(pid_, nullptr, WNOHANG) == pid_;
      if (exited) return true;
      return std::atoi(testsupport::ReadFile(lock).c_str()) == pid_ && Accepts("/tmp/.X11-unix/X" + std::to_string(number));
    });
    if (exited) pid_ = -1;  // reaped already: its id may be another process's by now
    if (ready && !exited) display_ = name;
    else Stop();
  }
}

XServer::~XServer() { Stop(); }

void XServer::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    testsupport::ReapChild(pid_, "Xvfb", testsupport::kStopPatience);
  }
  pid_ = -1;
  if (claim_ >= 0) close(claim_);
  claim_ = -1;
}

}  // namespace uitest
