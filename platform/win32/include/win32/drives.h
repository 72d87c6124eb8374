// Drives and device names. The Linux root is drive C: on "\Device\HarddiskVolume1";
// tests can add volumes and drives.
#pragma once

#include "ntstatus.h"
#include "types.h"

#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer);
DWORD QueryDosDeviceW(LPCWSTR deviceName, LPWSTR targetPath, DWORD max);
UINT GetDriveTypeW(LPCWSTR rootPathName);

// The native object-manager calls, exported by "ntdll".
struct UNICODE_STRING {
  USHORT Length;         // bytes, without terminator
  USHORT MaximumLength;  // bytes
  LPWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
struct OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  PUNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;
#define OBJ_CASE_INSENSITIVE 0x00000040L
#define SYMBOLIC_LINK_QUERY 0x0001

NTSTATUS NtOpenSymbolicLinkObject(LPHANDLE linkHandle, DWORD desiredAccess, POBJECT_ATTRIBUTES attributes);
NTSTATUS NtQuerySymbolicLinkObject(HANDLE linkHandle, PUNICODE_STRING linkTarget, ULONG* returnedLength);
NTSTATUS NtClose(HANDLE handle);

namespace win32test {
// Adds a drive (such as u"K:") whose DOS device is deviceName (such as
// u"\\Device\\HarddiskVolume10"), which links to linkTarget when given. Paths under the drive
// map to Linux paths under linuxFolder.
void AddDrive(const WCHAR* drive, const WCHAR* deviceName, const WCHAR* linkTarget, UINT driveType,
              const char* linuxFolder);
void ResetDrives();
}  // namespace win32test
