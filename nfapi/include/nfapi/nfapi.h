// The filter-driver client: one process-wide driver connection, one handler at a time.
// Every operation may be called from any thread, also from inside a handler slot.
#pragma once

#include "nfapi/event_handler.h"
#include "nfapi/records.h"

namespace nfapi {

// Session operations, in the order a session uses them.
ResultCode Initialize(const char* driverName, NF_EventHandler* handler);
ResultCode AddRule(const FilterRule* rule, int toHead);
ResultCode TcpPostReceive(ULONGLONG id, const char* data, int length);
ResultCode TcpPostSend(ULONGLONG id, const char* data, int length);
ResultCode UdpPostReceive(ULONGLONG id, const unsigned char* remoteAddress, const char* data, int length,
                          const UdpOptions* options);
ResultCode UdpPostSend(ULONGLONG id, const unsigned char* remoteAddress, const char* data, int length,
                       const UdpOptions* options);
// The image path in drive-letter form; the buffer must hold at least 260 characters.
bool GetProcessPathById(DWORD processId, WCHAR* buffer, DWORD lengthInCharacters);
// Refused (and logged) when called from one of the client's own threads.
void Shutdown();
// True once the driver went away under a running client: a read on its device failed or met its
// end, and nothing reaches the handler any more. Until the next Initialize; false when not running.
bool DriverLost();

// Option bits of SetOptions.
constexpr DWORD kOptionClearIpv6Bit = 0x1;
constexpr DWORD kOptionNoServiceInstall = 0x4;
constexpr DWORD kOptionInstallWithoutStart = 0x8;

// Taken at the next Initialize. inboundThreads below 1: one per processor.
void SetOptions(int inboundThreads, DWORD optionBits);
void SetIpEventHandler(IpEventHandler* handler);
// Idle time-out of filtered TCP connections in milliseconds, 0 = none; returns the previous value.
DWORD SetTcpTimeout(DWORD milliseconds);

ResultCode DeleteRules();
ResultCode SetRules(const FilterRule* rules, int count);
ResultCode SetRulesEx(FilterRuleEx* rules, int count);
ResultCode AddRuleEx(FilterRuleEx* rule, int toHead);
ResultCode AddBindingRule(BindingRule* rule, int toHead);
ResultCode DeleteBindingRules();

ResultCode TcpDisableFiltering(ULONGLONG id);
ResultCode UdpDisableFiltering(ULONGLONG id);
ResultCode TcpSetSuspended(ULONGLONG id, int suspended);
ResultCode UdpSetSuspended(ULONGLONG id, int suspended);
ResultCode TcpSetOption(ULONGLONG id, DWORD value, const void* option, DWORD length);
// 1 when the driver takes the question for the process, else 0; -3 when not initialised.
int IsProxyProcess(DWORD processId);
ResultCode TcpAbort(ULONGLONG id);
ResultCode TcpAnswerConnectRequest(ULONGLONG id, const TcpConnInfo* info);
ResultCode UdpAnswerConnectRequest(ULONGLONG id, const UdpConnRequest* request);

ResultCode GetTcpConnInfo(ULONGLONG id, TcpConnInfo* info);
ResultCode GetUdpConnInfo(ULONGLONG id, UdpConnInfo* info);
ResultCode GetTcpCloseInfo(ULONGLONG id, BYTE* closeBlock16);
ResultCode GetUdpCloseInfo(ULONGLONG id, BYTE* closeBlock16);
// Number of tracked TCP connections, or -3.
int GetTcpConnectionCount();
// 2 or 1; 0 without device.
int GetDriverType();
ResultCode QueryDriverInfo(DWORD key, BYTE* info16);

// Image paths through the operating system alone; 0 when the process cannot be opened.
DWORD QueryProcessImagePathA(DWORD processId, char* buffer, DWORD size);
DWORD QueryProcessImagePathW(DWORD processId, WCHAR* buffer, DWORD size);
void EnableDebugPrivilege();

ResultCode IpPostReceive(const char* packet, int length, const IpPacketInfo* info);
ResultCode IpPostSend(const char* packet, int length, const IpPacketInfo* info);

ResultCode RegisterDriver(const char* driverName, const char* folder = nullptr);
ResultCode UnregisterDriver(const char* driverName);

ResultCode DeviceControlA4(const BYTE* in16, DWORD* out);
ResultCode DeviceControlA8(DWORD value);
ResultCode DeviceControlAC(DWORD a, DWORD b, DWORD c);
ResultCode DeviceControlB0(DWORD a, DWORD b, DWORD c);
ResultCode DeviceControlB4(DWORD value, const BYTE* block16);

}  // namespace nfapi
