/*
 * Maps Win32 file calls onto a DeviceChannel. CreateFileA accepts only names under the device
 * prefix, opens a channel at the socket path built from the system root and that name, and stores
 * it in the handle table. ReadFile, WriteFile, DeviceIoControl and the cancel calls look the
 * handle up as a DeviceChannel and forward to it. CreateFileW converts the name to UTF-8 and
 * delegates to CreateFileA. GetOverlappedResult reads the NTSTATUS in the OVERLAPPED's Internal
 * field and the byte count in InternalHigh, waiting on the request's event or on the file handle
 * while the status is pending.
 */
#include <string>

#include "device_channel.h"
#include "text_codec.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/ntstatus.h"
#include "win32/synch.h"
#include "win32/threads.h"
#include "win32/system_root.h"

namespace win32 {
namespace {

// Compared byte for byte, so the match is case-sensitive and the backslashes must appear exactly
// as written.
constexpr char kDevicePrefix[] = "\\\\.\\CtrlSM";

// "\\.\CtrlSM<name>" names the driver's control device; the name must be a plain file name.
bool DeviceName(const std::string& path, std::string& name) {
  const std::string prefix = kDevicePrefix;
  // A path shorter than the prefix compares unequal here, so it is rejected without reading past
  // its end.
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  name = path.substr(prefix.size());
  // "\\.\CtrlSMfoo" yields "foo"; the bare prefix, "\\.\CtrlSMa/b" and "\\.\CtrlSM.." are
  // rejected, so the name stays a single path component.
  return !name.empty() && name.find_first_of("/\\") == std::string::npos && name != "." && name != "..";
}

std::shared_ptr<DeviceChannel> Channel(HANDLE handle) {
  auto channel = LookupHandleAs<DeviceChannel>(handle);
  // LookupHandleAs returns null both for an unknown handle and for a handle of another object
  // kind, so both cases give ERROR_INVALID_HANDLE.
  if (!channel) SetLastError(ERROR_INVALID_HANDLE);
  return channel;
}

}  // namespace
}  // namespace win32

// Access, share mode, disposition and template are ignored; of the flags, only
// FILE_FLAG_OVERLAPPED is used, and it selects whether the channel is asynchronous.
HANDLE CreateFileA(LPCSTR fileName, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD flagsAndAttributes, HANDLE) {
  using namespace win32;
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string name;
  if (!DeviceName(fileName, name)) {
    // Only the driver's device is opened through this layer.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DWORD error = ERROR_SUCCESS;
  // Open reports its failure code through error, and that code becomes the last error below.
  auto channel = DeviceChannel::Open(DeviceSocketPath(SystemRoot(), name),
                                     (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0, error);
  if (!channel) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // On success the last error is cleared explicitly rather than left as it was.
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(std::move(channel));
}

HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // The temporary UTF-8 string lives until the end of the full expression, so its c_str stays
  // valid for the whole call.
  return CreateFileA(win32::WideToUtf8(fileName).c_str(), access, shareMode, attributes, creationDisposition,
                     flagsAndAttributes, templateFile);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  auto channel = win32::Channel(file);
  // Zeroed before the handle check, so a caller sees 0 bytes on any failure, including a bad
  // handle.
  if (bytesRead) *bytesRead = 0;
  return channel ? channel->Read(buffer, bytesToRead, bytesRead, overlapped) : FALSE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
  auto channel = win32::Channel(file);
  if (bytesWritten) *bytesWritten = 0;
  return channel ? channel->Write(buffer, bytesToWrite, bytesWritten, overlapped) : FALSE;
}

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
  auto channel = win32::Channel(device);
  if (bytesReturned) *bytesReturned = 0;
  return channel ? channel->Control(ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize, bytesReturned,
                                    overlapped)
                 : FALSE;
}

BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, BOOL wait) {
  if (!overlapped) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto status = [overlapped] {
    // Internal is loaded atomically with acquire ordering on every check, because it is read again
    // after the wait.
    return static_cast<NTSTATUS>(__atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE));
  };
  if (status() == STATUS_PENDING) {
    if (!wait) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    // Without an event of its own the request signals the file handle.
    if (WaitForSingleObject(overlapped->hEvent ? overlapped->hEvent : file, INFINITE) != WAIT_OBJECT_0) return FALSE;
    // A wake does not prove that this request finished; a status that is still pending is reported
    // as incomplete instead of being waited on again.
    if (status() == STATUS_PENDING) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
  }
  // The byte count is stored even when the status turns out to be a failure.
  if (bytesTransferred) *bytesTransferred = static_cast<DWORD>(overlapped->InternalHigh);
  if (!NT_SUCCESS(status())) {
    // The NTSTATUS is translated into the matching Win32 error code for GetLastError.
    SetLastError(RtlNtStatusToDosError(status()));
    return FALSE;
  }
  return TRUE;
}

BOOL CancelIo(HANDLE file) {
  auto channel = win32::Channel(file);
  if (!channel) return FALSE;
  // Only requests issued by the calling thread are cancelled, matching CancelIo's per-thread
  // scope.
  channel->CancelThreadIo(GetCurrentThreadId());
  return TRUE;
}

BOOL CancelIoEx(HANDLE file, LPOVERLAPPED overlapped) {
  auto channel = win32::Channel(file);
  if (!channel) return FALSE;
  // When CancelHandleIo finds nothing to cancel, the call reports ERROR_NOT_FOUND.
  if (channel->CancelHandleIo(overlapped)) return TRUE;
  SetLastError(ERROR_NOT_FOUND);
  return FALSE;
}
