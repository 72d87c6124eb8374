// The stand-in system root: the folder that plays C:\Windows (system32/drivers, the registry
// store, the service database, the device sockets). Environment variable PARVO_SYSROOT, else
// parvo/sysroot under the user's state folder ($XDG_STATE_HOME or ~/.local/state).
#pragma once

#include <string>

namespace win32 {

// Read anew on every call, so a test that sets PARVO_SYSROOT takes effect at once.
std::string SystemRoot();
// Creates the folder and its parents with mode 0700 where missing; false when that fails.
bool MakePrivateFolder(const std::string& path);

// The device channel of "\\.\CtrlSM<name>" and the driver stand-in's control socket.
std::string DeviceFolder(const std::string& systemRoot);
std::string DeviceSocketPath(const std::string& systemRoot, const std::string& name);
std::string DeviceControlPath(const std::string& systemRoot, const std::string& name);
// Where the driver stand-in hears from the connection tap in programs, and the variable that
// names it to the tap.
std::string DeviceTapPath(const std::string& systemRoot, const std::string& name);
constexpr char kTapSocketVariable[] = "PARVO_KESTRIX_TAP";

}  // namespace win32
