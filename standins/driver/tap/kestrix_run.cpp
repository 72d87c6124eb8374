// kestrix-run PROGRAM ARGS...: runs a program under the connection tap, as the filter driver would
// see it: libkestrixtap.so from this program folder preloaded, and the driver stand-in's tap
// socket named. Without a running kestrixd the program runs as it would on its own.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tap_protocol.h"
#include "win32/system_root.h"

namespace {

std::string OwnFolder() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string self(path, static_cast<std::size_t>(length));
  return self.substr(0, self.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: kestrix-run PROGRAM [ARGS...]\n");
    return 2;
  }
  std::string library = OwnFolder() + "/libkestrixtap.so";
  const char* preload = std::getenv("LD_PRELOAD");
  std::string preloads = preload && *preload ? library + ":" + preload : library;
  setenv("LD_PRELOAD", preloads.c_str(), 1);
  setenv(kestrixtap::kSocketVariable, win32::DeviceTapPath(win32::SystemRoot(), "kestrix").c_str(), 1);
  execvp(argv[1], argv + 1);
  std::fprintf(stderr, "kestrix-run: cannot run %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
