// Hooks through which tests drive the layer. The program itself never calls these.
#pragma once

#include "types.h"

namespace win32test {

// GetTickCount and GetTickCount64 follow a manual clock until UseRealClock. Waits keep real time.
void UseManualClock(ULONGLONG startMilliseconds);
void AdvanceClock(ULONGLONG milliseconds);
void UseRealClock();

// What GetSystemInfo and GetNativeSystemInfo report; 0 processors is a valid setting.
void SetProcessorCount(DWORD count);
void SetProcessorArchitecture(WORD architecture);
void ResetSystemInfo();

}  // namespace win32test
