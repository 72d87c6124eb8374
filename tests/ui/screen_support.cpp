#include "screen_support.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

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
// Other programs' windows come and go while the test reads them: a window gone between the
// tree walk and a read of it is an absent window, where Xlib's own handler would end the test.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace

ScreenWindows::ScreenWindows(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  XSetErrorHandler(IgnoreXError);
}

ScreenWindows::~ScreenWindows() {
  if (display_) XCloseDisplay(display_);
}

bool ScreenWindows::ManagerRuns() {
  return XGetSelectionOwner(display_, XInternAtom(display_, "WM_S0", False)) != None;
}

unsigned long ScreenWindows::Find(const std::string& title) {
  // Breadth first: a manager's frame holds the window one level down.
  std::vector<unsigned long> level{DefaultRootWindow(display_)};
  while (!level.empty()) {
    std::vector<unsigned long> next;
    for (unsigned long window : level)
      for (unsigned long child : Children(window)) {
        if (TitleOf(child) == title) return child;
        next.push_back(child);
      }
    level = std::move(next);
  }
  return 0;
}

std::vector<unsigned long> ScreenWindows::Children(unsigned long window) {
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  std::vector<unsigned long> found;
  if (XQueryTree(display_, window, &root, &parent, &children, &count)) found.assign(children, children + count);
  if (children) XFree(children);
  return found;
}

namespace {
// Up to `count` items of the window's property of that type.
std::vector<unsigned char> Property(Display* display, Window window, const char* name, Atom type, long count,
                                    int& format) {
  Atom actual;
  unsigned long items, after;
  unsigned char* data = nullptr;
  std::vector<unsigned char> bytes;
  format = 0;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, count, False, type, &actual, &format,
                         &items, &after, &data) == Success &&
      data) {
    size_t size = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
    bytes.assign(data, data + items * size);
  }
  if (data) XFree(data);
  return bytes;
}
}  // namespace

std::string ScreenWindows::TitleOf(unsigned long window) {
  int format = 0;
  std::vector<unsigned char> title =
      Property(display_, window, "_NET_WM_NAME", XInternAtom(display_, "UTF8_STRING", False), 256, format);
  return format == 8 ? std::string(title.begin(), title.end()) : std::string();
}

long ScreenWindows::ManagerState(unsigned long window) {
  int format = 0;
  std::vector<unsigned char> state =
      Property(display_, window, "WM_STATE", XInternAtom(display_, "WM_STATE", False), 1, format);
  return format == 32 && state.size() == sizeof(long) ? *reinterpret_cast<const long*>(state.data()) : -1;
}

bool ScreenWindows::Viewable(unsigned long window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
}

RECT ScreenWindows::OnScreen(unsigned long window) {
  XWindowAttributes attributes{};
  int x = 0, y = 0;
  Window child;
  if (!XGetWindowAttributes(display_, window, &attributes) ||
      !XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child))
    return RECT{};
  return RECT{x, y, x + attributes.width, y + attributes.height};
}

WindowManager::WindowManager(const std::string& display)
    : process_({"openbox", "--sm-disable"}, "/", {"DISPLAY=" + display}) {
  ScreenWindows screen(display);
  running_ = process_.Started() && screen.Opened() && testsupport::WaitUntil([&] { return screen.ManagerRuns(); });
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
