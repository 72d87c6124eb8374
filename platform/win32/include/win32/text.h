// Code-page conversions. CP_ACP is UTF-8 on this system; wide text is UTF-16.
#pragma once

#include "types.h"

#define CP_ACP 0
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008

// With outputSize 0 the needed size is returned. Invalid input is replaced by U+FFFD unless
// MB_ERR_INVALID_CHARS is given, in which case 0 is returned with ERROR_NO_UNICODE_TRANSLATION.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR input, int inputSize, LPWSTR output, int outputSize);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR input, int inputSize, LPSTR output, int outputSize,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);
#define ERROR_NO_UNICODE_TRANSLATION 1113L
