// Hooks through which tests drive the layer. The program itself never calls these.
#pragma once

#include "types.h"

namespace win32test {

// GetTickCount and GetTickCount64 follow a manual clock until UseRealClock. Waits keep real time.
void UseManualClock(ULONGLONG startMilliseconds);
void AdvanceClock(ULONGLONG milliseconds);
// Both clocks, this and the stepping time below, follow the system again.
void UseRealClock();
// _time64 reads as startSeconds, and one second later at each read after that, until
// UseRealClock: the reads a piece of work makes then tell apart which of its steps they came from.
void UseSteppingTime(long long startSeconds);
// Whether the manual clock runs: then only AdvanceClock moves the tick count, and nothing
// waiting on real time sees it move.
bool ManualClockRunning();

// What GetSystemInfo and GetNativeSystemInfo report; 0 processors is a valid setting.
void SetProcessorCount(DWORD count);
void SetProcessorArchitecture(WORD architecture);
void ResetSystemInfo();

// The folder that GetTcpTable and GetUdpTable read tcp, tcp6, udp and udp6 from, for fixture
// tables; nullptr goes back to /proc/net. A missing file reads as a table without rows.
void SetNetTableFolder(const char* folder);

// The next win32::ReplaceFileContent writes its temporary file and then fails to rename it,
// as a crash between the two would leave things.
void FailNextFileReplace();

}  // namespace win32test
