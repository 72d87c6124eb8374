// NTSTATUS values: what drivers and the native calls report. OVERLAPPED::Internal holds one.
#pragma once

#include "types.h"

#define STATUS_SUCCESS static_cast<NTSTATUS>(0)
#define STATUS_PENDING static_cast<NTSTATUS>(0x00000103)
#define STATUS_BUFFER_OVERFLOW static_cast<NTSTATUS>(0x80000005u)
#define STATUS_UNSUCCESSFUL static_cast<NTSTATUS>(0xC0000001u)
#define STATUS_INVALID_HANDLE static_cast<NTSTATUS>(0xC0000008u)
#define STATUS_INVALID_PARAMETER static_cast<NTSTATUS>(0xC000000Du)
#define STATUS_INVALID_DEVICE_REQUEST static_cast<NTSTATUS>(0xC0000010u)
#define STATUS_ACCESS_DENIED static_cast<NTSTATUS>(0xC0000022u)
#define STATUS_BUFFER_TOO_SMALL static_cast<NTSTATUS>(0xC0000023u)
#define STATUS_OBJECT_TYPE_MISMATCH static_cast<NTSTATUS>(0xC0000024u)
#define STATUS_OBJECT_NAME_NOT_FOUND static_cast<NTSTATUS>(0xC0000034u)
#define STATUS_IO_TIMEOUT static_cast<NTSTATUS>(0xC00000B5u)
#define STATUS_NOT_SUPPORTED static_cast<NTSTATUS>(0xC00000BBu)
#define STATUS_CANCELLED static_cast<NTSTATUS>(0xC0000120u)
#define STATUS_PIPE_BROKEN static_cast<NTSTATUS>(0xC000014Bu)
#define STATUS_NOT_FOUND static_cast<NTSTATUS>(0xC0000225u)
#define NT_SUCCESS(status) (static_cast<NTSTATUS>(status) >= 0)

// The Win32 error that GetLastError shows for a status, as RtlNtStatusToDosError gives it.
ULONG RtlNtStatusToDosError(NTSTATUS status);
