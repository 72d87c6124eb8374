// The driver's kernel service, its place in the system's load order, and the TCP/IP settings
// that suit it.
#pragma once

#include <vector>

#include "win32/types.h"

namespace nfapi {

// Opens "\\.\CtrlSM<name>", installing and starting the service after a first failure unless
// the options forbid it. The thread's last error is the one the (last) open left.
HANDLE OpenDevice(const char* driverName);
// 0 or -1; the last error is the one the service step left.
int InstallDriverService(const char* driverName, const char* folder);
// Sets (or, with set false or the option bit 0x1, clears) bit 0x8 of "DisabledComponents" and
// zeroes "DisableTaskOffload". Always true.
bool PrepareTcpipRegistry(bool set);

bool ServiceExists(const char* name);
bool ServiceTagValue(bool write, const char* name, DWORD& tag);
bool GroupOrderListValue(bool write, std::vector<DWORD>& words);
bool SetServiceGroup(const char* name, bool ndis);
void UpdateGroupOrder(const char* name, bool remove);

}  // namespace nfapi
