// The debugger output. With no debugger to listen here, the text goes to standard error, as
// written (no line break is added), in one write so that lines of several threads do not mix.
#pragma once

#include "types.h"

void OutputDebugStringW(LPCWSTR outputString);
void OutputDebugStringA(LPCSTR outputString);
