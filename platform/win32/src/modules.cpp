/*
 * Emulates the Win32 module loader. Three built-in module names resolve to static entries whose
 * exports map function names to this library's own functions; any other name goes to dlopen, with
 * bare names looked up in the executable's folder. A module handle is therefore either the address
 * of a BuiltinModule or a dlopen handle, and each entry point calls IsBuiltinHandle before
 * treating it as a dlopen handle. RegisterBuiltinExport adds exports at run time under the
 * builtins mutex, which GetProcAddress also takes. GetModuleFileName copies either the
 * executable's path or the dynamic linker's name for the module, truncating as Windows does.
 */
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <string>

#include "program_folder.h"
#include "text_codec.h"
#include "win32/builtin_modules.h"
#include "win32/drives.h"
#include "win32/errors.h"
#include "win32/exceptions.h"
#include "win32/modules.h"
#include "win32/processes.h"
#include "win32/synch.h"
#include "win32/sysinfo.h"
#include "win32/threads.h"
#include "win32/version.h"

namespace win32 {
namespace {

// A built-in module's handle is the address of its entry, which no dlopen handle can equal.
struct BuiltinModule {
  const char* name;
  // Keyed by exact name, so export lookups are case-sensitive even though module names are not.
  std::map<std::string, FARPROC> exports;
};

struct Builtins {
  std::mutex mutex;
  // FindBuiltin compares against these names in lower case without ".dll", and the initializer
  // below fills the entries by index 0 to 2.
  BuiltinModule modules[3] = {{"kernel32", {}}, {"ntdll", {}}, {"user32", {}}};
};

template <class F>
FARPROC Export(F* function) {
  return reinterpret_cast<FARPROC>(function);
}

Builtins& TheBuiltins() {
  // Built once on first use, which a function-local static makes thread-safe, and never freed.
  static Builtins* builtins = [] {
    auto* b = new Builtins;
    auto& kernel32 = b->modules[0].exports;
    kernel32["GetTickCount"] = Export(&GetTickCount);
    kernel32["GetNativeSystemInfo"] = Export(&GetNativeSystemInfo);
    kernel32["GetSystemInfo"] = Export(&GetSystemInfo);
    kernel32["GetCurrentProcessId"] = Export(&GetCurrentProcessId);
    kernel32["QueryFullProcessImageNameA"] = Export(&QueryFullProcessImageNameA);
    kernel32["QueryFullProcessImageNameW"] = Export(&QueryFullProcessImageNameW);
    kernel32["SetUnhandledExceptionFilter"] = Export(&SetUnhandledExceptionFilter);
    kernel32["Wow64EnableWow64FsRedirection"] = Export(&Wow64EnableWow64FsRedirection);
    auto& ntdll = b->modules[1].exports;
    ntdll["NtOpenSymbolicLinkObject"] = Export(&NtOpenSymbolicLinkObject);
    ntdll["NtQuerySymbolicLinkObject"] = Export(&NtQuerySymbolicLinkObject);
    ntdll["NtClose"] = Export(&NtClose);
    ntdll["RtlGetNtVersionNumbers"] = Export(&RtlGetNtVersionNumbers);
    ntdll["RtlNtStatusToDosError"] = Export(&RtlNtStatusToDosError);
    b->modules[2].exports["GetSystemMetrics"] = Export(&GetSystemMetrics);
    return b;
  }();
  return *builtins;
}

std::string Lower(std::string text) {
  // Each byte is cast to unsigned char before tolower, because tolower is undefined for negative
  // char values.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Windows matches module names without case, with or without ".dll".
BuiltinModule* FindBuiltin(const std::string& fileName) {
  std::string name = Lower(fileName);
  // "KERNEL32.DLL" becomes "kernel32.dll" and then "kernel32"; the name ".dll" alone is only 4
  // long and keeps its suffix.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0) name.resize(name.size() - 4);
  for (auto& module : TheBuiltins().modules)
    if (name == module.name) return &module;
  return nullptr;
}

bool IsBuiltinHandle(HMODULE module) {
  for (auto& candidate : TheBuiltins().modules)
    if (module == &candidate) return true;
  return false;
}

std::string ResolveLibraryPath(const std::string& fileName) {
  // A name containing '/' goes to dlopen unchanged; a bare name is looked up only in the
  // executable's folder, not on the linker's search path.
  if (fileName.find('/') != std::string::npos) return fileName;
  return ExecutableFolder() + "/" + fileName;
}

}  // namespace

void RegisterBuiltinExport(const char* module, const char* name, FARPROC function) {
  // Names outside the three built-ins are ignored silently, and registering an existing export
  // name replaces its function.
  if (BuiltinModule* builtin = FindBuiltin(module)) {
    std::lock_guard lock(TheBuiltins().mutex);
    builtin->exports[name] = function;
  }
}

}  // namespace win32

HMODULE LoadLibraryA(LPCSTR fileName) {
  using namespace win32;
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A built-in name returns the entry's address; no reference is counted, which fits FreeLibrary
  // returning TRUE for it.
  if (BuiltinModule* builtin = FindBuiltin(fileName)) return builtin;
  // RTLD_NOW resolves every symbol at load, so unresolved symbols fail here rather than at first
  // call; RTLD_LOCAL keeps them out of later lookups by other libraries.
  void* library = dlopen(ResolveLibraryPath(fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
  // Every dlopen failure becomes ERROR_MOD_NOT_FOUND, whatever dlerror would say.
  if (!library) SetLastError(ERROR_MOD_NOT_FOUND);
  return library;
}

HMODULE LoadLibraryW(LPCWSTR fileName) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryA(win32::WideToUtf8(fileName).c_str());
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  using namespace win32;
  // A null name yields the main program's handle.
  if (!moduleName) return dlopen(nullptr, RTLD_NOW);
  std::string name = WideToUtf8(moduleName);
  if (BuiltinModule* builtin = FindBuiltin(name)) return builtin;
  // RTLD_NOLOAD only finds a library that is already loaded, so an unloaded name fails instead of
  // being loaded.
  void* library = dlopen(ResolveLibraryPath(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!library) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  dlclose(library);  // RTLD_NOLOAD still counted a reference; a module handle owns none
  return library;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  using namespace win32;
  if (!module || !procName) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // This check must come before dlsym, because a BuiltinModule address is not a dlopen handle.
  if (IsBuiltinHandle(module)) {
    auto* builtin = static_cast<BuiltinModule*>(module);
    // Locked because RegisterBuiltinExport may insert into the same map at the same time.
    std::lock_guard lock(TheBuiltins().mutex);
    auto found = builtin->exports.find(procName);
    if (found != builtin->exports.end()) return found->second;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* symbol = dlsym(module, procName);
  if (!symbol) SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
  // Built-in handles are checked first, and freeing one always succeeds.
  if (win32::IsBuiltinHandle(module)) return TRUE;
  if (!module || dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

namespace {
// Copies a path into a caller's buffer as GetModuleFileName does: truncated and terminated when
// it does not fit, with ERROR_INSUFFICIENT_BUFFER and the buffer size as result.
template <class Char>
DWORD CopyModulePath(const std::basic_string<Char>& path, Char* buffer, DWORD size) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // For a 10-character path with size 10, 9 characters are copied, buffer[9] becomes 0 and the
  // result is 10; with size 11 it fits and the result is 10 with no error set.
  if (path.size() >= size) {
    std::copy_n(path.begin(), size - 1, buffer);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(path.begin(), path.end(), buffer);
  buffer[path.size()] = 0;
  return static_cast<DWORD>(path.size());
}

std::string ModulePath(HMODULE module) {
  // Both a null module and the main program's handle give the executable's path.
  if (!module || module == GetModuleHandleW(nullptr)) return win32::ExecutablePath();
  link_map* map = nullptr;
  // A built-in module has no file, so it yields an empty path and CopyModulePath writes an empty
  // string and returns 0.
  if (win32::IsBuiltinHandle(module) || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) return std::string();
  return map->l_name;
}
}  // namespace

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  return CopyModulePath(ModulePath(module), fileName, size);
}

// With no module it touches no heap, so a crash filter can call it inside the signal.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  if (!module) return CopyModulePath(win32::ExecutablePathWide(), fileName, size);
  // Any other module's UTF-8 path is converted to UTF-16 before copying.
  return CopyModulePath(win32::Utf8ToWide(ModulePath(module)), fileName, size);
}
