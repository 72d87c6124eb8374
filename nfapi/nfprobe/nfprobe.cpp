// nfprobe: a small command-line client of the filter driver, for people and for the end-to-end
// tests. "run" filters outbound TCP and UDP, optionally redirecting every new TCP connection, and
// hands all data back unchanged; "path" asks the driver for a process's image path.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nfapi/nfapi.h"

namespace {

// Protocol numbers for FilterRule.protocol, and the direction value used by both rules.
constexpr WORD kProtocolTcp = 6;
constexpr WORD kProtocolUdp = 17;
constexpr BYTE kOutbound = 2;

struct Options {
  // Driver name passed to Initialize unless --name gives another.
  std::string name = "kestrix";
  bool redirect = false;
  BYTE redirectAddress[nfapi::kSocketAddressSize] = {};
  std::string command;
  std::string argument;
};

// "a.b.c.d:port" or "[v6]:port" into a socket address field (port in network byte order).
bool ParseAddress(const std::string& text, BYTE* address) {
  // The last colon is taken, so colons inside an IPv6 address are skipped. In the bracket form,
  // the last colon must follow the ']' directly. For example, "[::1]" is rejected because its last
  // colon sits inside the brackets.
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size() || (text.front() == '[' && text[colon - 1] != ']'))
    return false;
  // WSAStringToAddressA takes a non-const string.
  std::string copy = text;
  std::memset(address, 0, nfapi::kSocketAddressSize);
  // In: the size of the 28-byte field. The call fails with nonzero if the address does not fit.
  INT length = nfapi::kSocketAddressSize;
  INT family = text.front() == '[' ? AF_INET6 : AF_INET;
  return WSAStringToAddressA(copy.data(), family, nullptr, reinterpret_cast<LPSOCKADDR>(address), &length) == 0;
}

HANDLE g_stop = nullptr;

// Returning TRUE stops the default handler from ending the process, so Run can shut down in order.
// Every control event type is treated alike.
BOOL OnStopSignal(DWORD) {
  SetEvent(g_stop);
  return TRUE;
}

bool ParseArguments(int argc, char** argv, Options* options) {
  int i = 1;
  // Options come as name-value pairs, hence the step of 2.
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
    if (i + 1 >= argc) return false;
    if (std::strcmp(argv[i], "--name") == 0)
      options->name = argv[i + 1];
    else if (std::strcmp(argv[i], "--redirect") == 0)
      options->redirect = ParseAddress(argv[i + 1], options->redirectAddress);
    else
      return false;
    if (std::strcmp(argv[i], "--redirect") == 0 && !options->redirect) return false;
  }
  if (i >= argc) return false;
  options->command = argv[i++];
  if (options->command == "path" && i < argc) options->argument = argv[i++];
  return i == argc && (options->command == "run" || (options->command == "path" && !options->argument.empty()));
}

// Hands everything back in its own direction; rewrites connect requests when asked to.
class ProbeHandler final : public nfapi::NF_EventHandler {
 public:
  explicit ProbeHandler(const Options& options) : options_(options) {}

  void ThreadStart() override {}
  void ThreadEnd() override {}
  void TcpConnectRequest(ULONGLONG, nfapi::TcpConnInfo* info) override {
    // The whole 28-byte field is replaced, so the family comes from the redirect address. The
    // record goes back to the driver as the answer.
    if (options_.redirect) std::memcpy(info->remoteAddress, options_.redirectAddress, sizeof info->remoteAddress);
  }
  void TcpConnected(ULONGLONG, nfapi::TcpConnInfo*) override {}
  void TcpClosed(ULONGLONG, nfapi::TcpConnInfo*) override {}
  // A zero-length chunk is posted back too, which passes on the end of the stream.
  void TcpReceive(ULONGLONG id, const char* data, int length) override { nfapi::TcpPostReceive(id, data, length); }
  void TcpSend(ULONGLONG id, const char* data, int length) override { nfapi::TcpPostSend(id, data, length); }
  void TcpCanReceive(ULONGLONG) override {}
  void TcpCanSend(ULONGLONG) override {}
  void UdpCreated(ULONGLONG, nfapi::UdpConnInfo*) override {}
  void UdpConnectRequest(ULONGLONG, nfapi::UdpConnRequest*) override {}
  void UdpClosed(ULONGLONG, nfapi::UdpConnInfo*) override {}
  void UdpReceive(ULONGLONG id, const unsigned char* remote, const char* data, int length,
                  nfapi::UdpOptions* options) override {
    nfapi::UdpPostReceive(id, remote, data, length, options);
  }
  void UdpSend(ULONGLONG id, const unsigned char* remote, const char* data, int length,
               nfapi::UdpOptions* options) override {
    nfapi::UdpPostSend(id, remote, data, length, options);
  }
  void UdpCanReceive(ULONGLONG) override {}
  void UdpCanSend(ULONGLONG) override {}

 private:
  // A reference: the Options in main must outlive the handler, which they do in both Run and Path.
  const Options& options_;
};

nfapi::FilterRule OutboundRule(int protocol, DWORD flags) {
  nfapi::FilterRule rule;
  // Every field not set below stays zero.
  std::memset(&rule, 0, sizeof rule);
  rule.protocol = protocol;
  rule.direction = kOutbound;
  rule.addressFamily = nfapi::kFamilyIpv4;
  rule.filteringFlags = flags;
  return rule;
}

int Run(const Options& options) {
  // Ctrl-C or a request to end stops the client in order.
  g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!g_stop || !SetConsoleCtrlHandler(OnStopSignal, TRUE)) return 1;

  ProbeHandler handler(options);
  nfapi::ResultCode result = nfapi::Initialize(options.name.c_str(), &handler);
  if (result != nfapi::kSuccess) {
    std::printf("%d\n", result);
    return 1;
  }
  // Connect requests are what let TcpConnectRequest redirect, and kFilter brings datagrams to the
  // handler. The results of AddRule are not checked.
  nfapi::FilterRule tcp = OutboundRule(kProtocolTcp, nfapi::kConnectRequest);
  nfapi::FilterRule udp = OutboundRule(kProtocolUdp, nfapi::kFilter);
  nfapi::AddRule(&tcp, 0);
  nfapi::AddRule(&udp, 0);
  std::printf("ready\n");
  // Flushed so that a test reading a pipe sees the line at once, since piped stdout is buffered.
  std::fflush(stdout);

  WaitForSingleObject(g_stop, INFINITE);
  // Called from the main thread, which is not a client thread, so it is not refused. The handler
  // on the stack outlives it.
  nfapi::Shutdown();
  std::printf("stopped\n");
  std::fflush(stdout);
  return 0;
}

int Path(const Options& options) {
  char* end = nullptr;
  unsigned long processId = std::strtoul(options.argument.c_str(), &end, 10);
  // Any trailing character makes the argument invalid. Exit 2, as for a usage error.
  if (*end) return 2;
  ProbeHandler handler(options);
  nfapi::ResultCode result = nfapi::Initialize(options.name.c_str(), &handler);
  if (result != nfapi::kSuccess) {
    std::printf("%d\n", result);
    return 1;
  }
  // MAX_PATH is 260, the size GetProcessPathById requires.
  WCHAR path[MAX_PATH] = {};
  bool found = nfapi::GetProcessPathById(static_cast<DWORD>(processId), path, MAX_PATH);
  nfapi::Shutdown();
  if (!found) return 1;
  // One UTF-16 unit becomes at most 3 UTF-8 bytes, plus the terminator.
  char text[MAX_PATH * 3 + 1] = {};
  WideCharToMultiByte(CP_UTF8, 0, path, -1, text, sizeof text, nullptr, nullptr);
  std::printf("%s\n", text);
  return 0;
}

}  // namespace

// Exit codes: 0 success, 1 failure, 2 bad usage.
int main(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, &options)) {
    std::fprintf(stderr, "usage: nfprobe [--name NAME] [--redirect IP:PORT] run\n"
                         "       nfprobe [--name NAME] path PID\n");
    return 2;
  }
  return options.command == "run" ? Run(options) : Path(options);
}
