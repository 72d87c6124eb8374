// kestrixd: the filter driver's stand-in. Serves "\\.\CtrlSM<name>" on
// $SYSROOT/devices/CtrlSM<name> and its control socket for tests beside it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "control_commands.h"
#include "control_server.h"
#include "device_server.h"
#include "driver_device.h"
#include "endpoints.h"
#include "event_loop.h"
#include "record_log.h"
#include "tap_server.h"
#include "win32/handle_limit.h"
#include "win32/posix_ops.h"
#include "win32/system_root.h"

namespace {

// Settings from the command line. readyFile -1 means there is no descriptor to report readiness
// on, and an empty systemRoot or controlPath is filled in with defaults after parsing.
struct Options {
  std::string systemRoot;
  std::string name = "kestrix";
  std::string controlPath;
  int readyFile = -1;
  kestrixd::Settings settings;
};

void Usage() {
  std::fprintf(stderr,
               "usage: kestrixd [--sysroot DIR] [--name NAME] [--control PATH] [--ready-fd N]\n"
               "                [--refuse-write] [--zero-write] [--driver-type N] [--fail-type]\n"
               "                [--inbound-size BYTES] [--outbound-size BYTES]\n");
}

// Accepts decimal text only and fails on empty text, trailing characters or a value above limit.
// strtoull turns "-1" into the largest value and returns that same value on overflow, so both fail
// every limit used here.
bool ParseNumber(const char* text, unsigned long long limit, unsigned long long& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return *text && end && !*end && value <= limit;
}

bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long long number = 0;
    // Advances i past the value only when it parses. i is at least 1, so ++i is nonzero and the
    // chain yields true. A failed parse falls through to the later branches and ends in the error
    // branch.
    auto numeric = [&](unsigned long long limit) { return value && ParseNumber(value, limit, number) && ++i; };
    if (option == "--refuse-write") {
      options.settings.refuseWrite = true;
    } else if (option == "--zero-write") {
      options.settings.zeroWrite = true;
    } else if (option == "--fail-type") {
      options.settings.failType = true;
    } else if (option == "--driver-type" && numeric(0xFFFFFFFFull)) {
      options.settings.driverType = static_cast<std::uint32_t>(number);
    } else if (option == "--inbound-size" && numeric(1ull << 30)) {
      options.settings.inboundSize = number;
    } else if (option == "--outbound-size" && numeric(1ull << 30)) {
      options.settings.outboundSize = number;
    } else if (option == "--ready-fd" && numeric(65535)) {
      options.readyFile = static_cast<int>(number);
    } else if (value && option == "--sysroot") {
      options.systemRoot = argv[++i];
    } else if (value && option == "--name") {
      options.name = argv[++i];
    } else if (value && option == "--control") {
      options.controlPath = argv[++i];
    } else {
      return false;
    }
  }
  // The name becomes part of the device, tap and control paths, so it must be non-empty and hold
  // no slash.
  return !options.name.empty() && options.name.find('/') == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) {
    Usage();
    // Exit code 2 marks a usage error, and 1 marks a failure at run time.
    return 2;
  }
  // The kernel's driver knows no descriptor limit; the sockets of the tapped programs that we
  // keep count against ours, and the program starts us with its children's soft limit.
  win32::RaiseHandleLimit();
  if (options.systemRoot.empty()) options.systemRoot = win32::SystemRoot();
  std::string folder = win32::DeviceFolder(options.systemRoot);
  if (!win32::MakePrivateFolder(folder) || chmod(folder.c_str(), 0700) != 0) {
    std::fprintf(stderr, "kestrixd: cannot make the device folder %s\n", folder.c_str());
    return 1;
  }
  if (options.controlPath.empty()) options.controlPath = win32::DeviceControlPath(options.systemRoot, options.name);
  // Another stand-in answering there owns the device; do not steal it.
  if (win32::posix::Answers(options.controlPath)) {
    std::fprintf(stderr, "kestrixd: %s is served already\n", options.controlPath.c_str());
    return 1;
  }

  kestrixd::EventLoop loop;
  kestrixd::Endpoints endpoints;
  kestrixd::RecordLog log(loop);
  kestrixd::DriverDevice driver(options.settings, endpoints, log);
  kestrixd::TapServer* tap = nullptr;  // made after the device, which tells it of clients
  // The device's four callbacks are the I/O control, the write, the client opening or closing, and
  // the delivered record. All four go to the driver. The last two also reach the tap server, but
  // only once tap is set below, so events before then go to the driver alone.
  kestrixd::DeviceServer device(
      loop, win32::DeviceSocketPath(options.systemRoot, options.name),
      {[&](std::uint32_t code, const kestrixd::Bytes& input, std::uint32_t output) {
         return driver.Control(code, input, output);
       },
       [&](std::uint64_t total, const std::uint8_t* buffer, std::size_t size) {
         return driver.Write(total, buffer, size);
       },
       [&](bool open) {
         driver.ClientChanged(open);
         if (tap) tap->ClientChanged(open);
       },
       [&](const kestrixd::RecordHeader& header) {
         driver.Delivered(header);
         if (tap) tap->Delivered(header);
       }});
  // The buffer sizes from the command line are set before the device starts listening.
  device.SetBufferSizes(options.settings.inboundSize, options.settings.outboundSize);
  kestrixd::TapServer tapServer(loop, win32::DeviceTapPath(options.systemRoot, options.name), device, driver,
                               endpoints, log);
  // From here the device callbacks reach the tap server. Both objects live until main returns, so
  // the pointer stays valid while the loop runs.
  tap = &tapServer;
  // Match changes and client records from the driver are passed on to the tap server.
  driver.ListenToMatchChanges([&](std::uint32_t generation) { tapServer.MatchChanged(generation); });
  driver.ListenToRecords(
      [&](const kestrixd::RecordHeader& header, const std::uint8_t* payload) { tapServer.ClientRecord(header, payload); });
  kestrixd::ControlCommands commands(device, driver, endpoints, log);
  // respond is moved on rather than called here, so a command may answer later, after the loop has
  // run further.
  kestrixd::ControlServer control(loop, options.controlPath, [&](const nlohmann::json& request, auto respond) {
    commands.Command(request, std::move(respond));
  });
  // Listening starts only after every object is wired up, so a client cannot arrive before its
  // callbacks are set. Any failure exits with 1.
  if (!loop.Ok() || !device.Listen() || !control.Listen() || !tapServer.Listen()) {
    std::fprintf(stderr, "kestrixd: cannot listen in %s\n", folder.c_str());
    return 1;
  }
  // One byte written and the descriptor closed tell the parent that every socket now listens. A
  // failed write is ignored.
  if (options.readyFile >= 0) {
    ssize_t written = write(options.readyFile, "1", 1);
    (void)written;
    close(options.readyFile);
  }
  // Run returns only when the loop ends, and the objects are then destroyed in the reverse order
  // of their making.
  loop.Run();
  return 0;
}
