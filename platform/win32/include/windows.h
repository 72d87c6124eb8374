// The Win32 subset the program calls, implemented on POSIX. Code above the platform layer
// includes this header as it would include the Windows one; the socket API lives apart in
// <winsock2.h> and is included only by code that makes Winsock calls.
#pragma once

#include "win32/types.h"
#include "win32/errors.h"
#include "win32/ntstatus.h"
#include "win32/handles.h"
#include "win32/synch.h"
#include "win32/mutex.h"
#include "win32/ole.h"
#include "win32/process_env.h"
#include "win32/threads.h"
#include "win32/io_completion.h"
#include "win32/sysinfo.h"
#include "win32/modules.h"
#include "win32/text.h"
#include "win32/files.h"
#include "win32/registry.h"
#include "win32/services.h"
#include "win32/version.h"
#include "win32/drives.h"
#include "win32/security.h"
#include "win32/processes.h"
#include "win32/exceptions.h"
#include "win32/debug.h"
#include "win32/console.h"
#include "win32/iphlpapi.h"
