/*
 * Decides, for each connection the filter-driver client reports, whether it is redirected, and
 * carries out the redirection. StartRedirect parses the SOCKS address, starts the UDP relay and
 * the TCP proxy, then the client and its rules. TCP connect requests of redirected processes are
 * rewritten to the loopback proxy. UDP datagrams of recorded endpoints go through one relay
 * association per endpoint, and the replies come back through OnRelayDatagram. m_udpEndpoints and
 * m_udpOptions are shared between the driver's workers and the relay's thread, always under
 * m_udpLock.
 */
#include "CDirverController.h"

#include <ws2tcpip.h>

#include <cstring>

#include "AutoLock.h"
#include "TargetProcesses.h"
#include "app/TraceLog.h"
#include "nfapi/nfapi.h"
#include "nfapi/socket_address.h"

namespace {

constexpr const char* kDriverName = "kestrix";
constexpr USHORT kTcpProxyPort = 8888;
constexpr DWORD kSystemProcessId = 4;
constexpr int kProtocolIcmp = 1;
constexpr const char* kCompanionImageName = "vozoviri.exe";

// The file-name part of a drive-letter path, compared as Windows names are.
bool ImageNameIs(const std::string& path, const char* name) {
  size_t slash = path.find_last_of("\\/");
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  // The length check makes the whole file name count: "myvozoviri.exe" is longer than
  // "vozoviri.exe" and fails before any name comparison is made.
  return file.size() == std::strlen(name) && MatchesTargetName(file, {name});
}

}  // namespace

// Winsock is started here for the address parsing in StartRedirect and cleaned up in the
// destructor; the lock exists before any handler call can take it.
CDirverController::CDirverController() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  InitializeCriticalSection(&m_udpLock);
}

CDirverController::~CDirverController() {
  WSACleanup();
  DeleteCriticalSection(&m_udpLock);
}

bool CDirverController::ParseProcessList(const std::string& text, std::vector<std::string>& names) {
  names = SplitProcessList(text);
  return true;
}

std::string CDirverController::ProcessImagePath(DWORD processId) {
  // Process 4 is named "system" without asking the driver for a path.
  if (processId == kSystemProcessId) return "system";
  WCHAR path[512] = {};
  if (!nfapi::GetProcessPathById(processId, path, 512)) {
    // The connection then goes straight: the trace says which process and why.
    CTraceLog::GetInstance()->Trace(TRACE_WARNING, "进程%lu的路径查询失败 错误:%lu", static_cast<unsigned long>(processId),
                                    static_cast<unsigned long>(GetLastError()));
    return "";
  }
  WCHAR longPath[512] = {};
  // GetLongPathNameW returns 0 on failure and the needed size when 512 characters are too few; in
  // both cases the path as the driver gave it is used, so a short 8.3 form is expanded only when
  // that is possible.
  DWORD length = GetLongPathNameW(path, longPath, 512);
  return Utf16ToUtf8(length > 0 && length < 512 ? longPath : path);
}

bool CDirverController::IsTargetProcess(DWORD processId) { return IsTargetPath(ProcessImagePath(processId)); }

bool CDirverController::IsTargetPath(const std::string& imagePath) const {
  return MatchesTargetName(imagePath, m_targetNames);
}

bool CDirverController::IsCompanionProcess(DWORD processId, const std::string& imagePath) const {
  DWORD companion = m_companionProcessId;
  return (companion != 0 && processId == companion) || ImageNameIs(imagePath, kCompanionImageName);
}

bool CDirverController::IsRedirected(DWORD processId) {
  // Read once: each read is a round trip to the driver under the client's global lock.
  const std::string imagePath = ProcessImagePath(processId);
  // With an empty target list every process except the companion is redirected; the companion is
  // excluded by its id or by its file name.
  return (m_targetNames.empty() || IsTargetPath(imagePath)) && !IsCompanionProcess(processId, imagePath);
}

int CDirverController::SocksServerLength() const { return nfapi::AddressLengthShortUnlessIPv6(m_socksServer); }

bool CDirverController::StartRedirect(const std::string& socksServer, const std::string& processList) {
  std::memset(m_socksServer, 0, sizeof m_socksServer);
  std::string text = socksServer;
  INT length = sizeof m_socksServer;
  if (WSAStringToAddressA(text.data(), AF_INET, nullptr, reinterpret_cast<sockaddr*>(m_socksServer), &length) != 0) {
    length = sizeof m_socksServer;
    if (WSAStringToAddressA(text.data(), AF_INET6, nullptr, reinterpret_cast<sockaddr*>(m_socksServer), &length) != 0)
      return false;
  }
  // The target list is replaced, not appended to; the result needs no check, since
  // ParseProcessList returns true in every case.
  ParseProcessList(processList, m_targetNames);
  // The proxies run before the client delivers events, so TcpConnectRequest can find the TCP proxy
  // listening from the first connection on; a proxy failure has already stopped both.
  if (!StartLocalProxies()) return false;
  if (nfapi::Initialize(kDriverName, this) != nfapi::kSuccess) {
    CTraceLog::GetInstance()->Trace(TRACE_ERROR, "过滤驱动初始化失败");
    // Only the proxies are running at this point, so StopRedirect is enough; failures after the
    // client has started go through Shutdown so that the client ends too.
    StopRedirect();
    return false;
  }
  AddRule(0, 0, inet_addr("127.0.0.1"), inet_addr("255.0.0.0"), 0);
  AddRule(kProtocolIcmp, 2, 0, 0, nfapi::kFilter);
  // Without these two the game's traffic would silently bypass the acceleration.
  bool udpRule = AddRule(IPPROTO_UDP, 2, 0, 0, nfapi::kFilter) == nfapi::kSuccess;
  bool tcpRule = AddRule(IPPROTO_TCP, 2, 0, 0, nfapi::kConnectRequest) == nfapi::kSuccess;
  if (!udpRule || !tcpRule) {
    CTraceLog::GetInstance()->Trace(TRACE_ERROR, "过滤规则添加失败 UDP:%d TCP:%d", udpRule, tcpRule);
    Shutdown();
    return false;
  }
  return true;
}

nfapi::ResultCode CDirverController::AddRule(int protocol, BYTE direction, ULONG remoteAddress, ULONG remoteMask,
                                              DWORD flags) {
  // The single scratch rule is zeroed each time, so no field of the previous rule carries over;
  // only the first four bytes of each address field are set, as AF_INET needs.
  std::memset(&m_ruleScratch, 0, sizeof m_ruleScratch);
  m_ruleScratch.protocol = protocol;
  m_ruleScratch.direction = direction;
  m_ruleScratch.addressFamily = AF_INET;
  std::memcpy(m_ruleScratch.remoteIpAddress, &remoteAddress, sizeof remoteAddress);
  std::memcpy(m_ruleScratch.remoteIpAddressMask, &remoteMask, sizeof remoteMask);
  m_ruleScratch.filteringFlags = flags;
  return nfapi::AddRule(&m_ruleScratch, 0);
}

bool CDirverController::StartLocalProxies() {
  // Empty credentials reach the proxies as null.
  const char* user = m_socksUser.empty() ? nullptr : m_socksUser.c_str();
  const char* password = m_socksPassword.empty() ? nullptr : m_socksPassword.c_str();
  // The UDP relay gets this controller as its handler, for relayed replies and unrelayed
  // datagrams; the TCP port is given in network byte order.
  if (!m_udpProxy.StartProxy(this, m_socksServer, SocksServerLength(), user, password) ||
      !m_tcpProxy.StartProxy(htons(kTcpProxyPort))) {
    StopRedirect();
    return false;
  }
  m_tcpProxy.SetSocksServer(m_socksServer, SocksServerLength(), user, password);
  return true;
}

bool CDirverController::DriverLost() {
  if (!nfapi::DriverLost()) return false;
  CTraceLog::GetInstance()->Trace(TRACE_ERROR, "过滤驱动的设备已结束，游戏的连接不再经过加速");
  return true;
}

int CDirverController::StopRedirect() {
  // Both proxies are stopped without m_udpLock held, as the lock order requires; only then is the
  // UDP state cleared under the lock.
  m_udpProxy.StopProxy();
  m_tcpProxy.StopProxy();
  AutoLock lock(&m_udpLock);
  m_udpOptions.clear();
  m_udpEndpoints.clear();
  return 0;
}

void CDirverController::Shutdown() {
  nfapi::Shutdown();
  StopRedirect();
}

void CDirverController::TcpConnectRequest(ULONGLONG, nfapi::TcpConnInfo* info) {
  const WORD family = nfapi::AddressFamily(info->remoteAddress);
  const int compared = nfapi::AddressLengthShortUnlessIPv6(info->remoteAddress);
  // A connection to the SOCKS server itself is left alone, which keeps the proxies' own upstream
  // connections out of the redirection; the compare covers only the length that the address's
  // family needs.
  if (std::memcmp(info->remoteAddress, m_socksServer, compared) == 0) return;
  if (!IsRedirected(info->processId)) return;
  // Families other than IPv4 and IPv6, or a family that the TCP proxy is not listening on, keep
  // their original destination.
  if ((family != nfapi::kFamilyIpv4 && family != nfapi::kFamilyIpv6) || !m_tcpProxy.IsListening(family)) return;

  // The original destination is handed to the proxy before the rewrite below overwrites it.
  m_tcpProxy.SaveOriginalConnInfo(*info);
  // Only the proxy address's own length is written: the field's rest stays as the driver sent it.
  BYTE proxy[nfapi::kSocketAddressSize];
  std::memcpy(info->remoteAddress, proxy, nfapi::LoopbackAddress(family, m_tcpProxy.GetPort(), proxy));
  info->processId = GetCurrentProcessId();
}

// Stream data passes through unchanged in both directions; only the connect request is rewritten.
void CDirverController::TcpReceive(ULONGLONG id, const char* data, int length) {
  nfapi::TcpPostReceive(id, data, length);
}

void CDirverController::TcpSend(ULONGLONG id, const char* data, int length) { nfapi::TcpPostSend(id, data, length); }

void CDirverController::UdpCreated(ULONGLONG id, nfapi::UdpConnInfo* info) {
  // Only endpoints of redirected processes are recorded; UdpSend passes the datagrams of every
  // other endpoint through unchanged.
  if (!IsRedirected(info->processId)) return;
  AutoLock lock(&m_udpLock);
  m_udpEndpoints.insert(id);
}

void CDirverController::UdpClosed(ULONGLONG id, nfapi::UdpConnInfo*) {
  // The association goes first, without m_udpLock held; erasing both entries afterwards makes late
  // relay callbacks for this id drop their datagram.
  m_udpProxy.DeleteAssociation(id);
  AutoLock lock(&m_udpLock);
  m_udpOptions.erase(id);
  m_udpEndpoints.erase(id);
}

void CDirverController::UdpReceive(ULONGLONG id, const unsigned char* remoteAddress, const char* data, int length,
                                   nfapi::UdpOptions* options) {
  nfapi::UdpPostReceive(id, remoteAddress, data, length, options);
}

void CDirverController::UdpSend(ULONGLONG id, const unsigned char* remoteAddress, const char* data, int length,
                                nfapi::UdpOptions* options) {
  {
    AutoLock lock(&m_udpLock);
    if (!m_udpEndpoints.count(id)) {
      nfapi::UdpPostSend(id, remoteAddress, data, length, options);
      return;
    }
    if (!m_udpOptions.count(id)) {
      if (!m_udpProxy.CreateAssociation(id)) return;  // dropped; the next datagram tries again
      std::vector<unsigned char>& saved = m_udpOptions[id];
      if (options) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(options);
        // The head is kept together with its variable tail: with an optionsLength of 8,
        // kUdpOptionsHeadSize + 8 bytes are copied. Null options leave the entry empty, which the
        // relay callbacks turn back into null.
        saved.assign(bytes, bytes + nfapi::kUdpOptionsHeadSize + options->optionsLength);
      }
    }
  }
  // The relay send happens outside m_udpLock; when it fails, the datagram goes out unchanged
  // instead of being lost.
  const int destinationLength = nfapi::AddressLengthFullUnlessIPv4(remoteAddress);
  if (!m_udpProxy.SendDatagram(id, data, length, remoteAddress, destinationLength))
    nfapi::UdpPostSend(id, remoteAddress, data, length, options);
}

void CDirverController::OnRelayDatagram(ULONGLONG endpointId, const char* data, int length, const sockaddr* source,
                                        int) {
  AutoLock lock(&m_udpLock);
  auto saved = m_udpOptions.find(endpointId);
  // A reply for an endpoint that has no association, or that has closed, is dropped.
  if (saved == m_udpOptions.end()) return;
  const auto* options = saved->second.empty() ? nullptr : reinterpret_cast<const nfapi::UdpOptions*>(saved->second.data());
  // The reply is delivered with its relayed source as the remote address and with the options of
  // the endpoint's first datagram.
  nfapi::UdpPostReceive(endpointId, reinterpret_cast<const unsigned char*>(source), data, length, options);
}

// Sent as the endpoint's later datagrams go once its association has failed: back to the driver
// unchanged, with the options the endpoint's first datagram had.
void CDirverController::OnUnrelayedDatagram(ULONGLONG endpointId, const char* data, int length,
                                            const BYTE* destination, int) {
  AutoLock lock(&m_udpLock);
  auto saved = m_udpOptions.find(endpointId);
  if (saved == m_udpOptions.end()) return;  // the endpoint has closed meanwhile
  const auto* options = saved->second.empty() ? nullptr : reinterpret_cast<const nfapi::UdpOptions*>(saved->second.data());
  nfapi::UdpPostSend(endpointId, destination, data, length, options);
}
