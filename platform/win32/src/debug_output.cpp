/*
 * Sends debug output to standard error, converting wide strings to UTF-8 first; a null string
 * writes nothing.
 */
#include <unistd.h>

#include <cstring>
#include <string>

#include "text_codec.h"
#include "win32/debug.h"
#include "write_all.h"

void OutputDebugStringA(LPCSTR outputString) {
  if (outputString) win32::WriteAll(STDERR_FILENO, outputString, std::strlen(outputString));
}

void OutputDebugStringW(LPCWSTR outputString) {
  if (!outputString) return;
  std::string text = win32::WideToUtf8(outputString);
  win32::WriteAll(STDERR_FILENO, text.data(), text.size());
}
