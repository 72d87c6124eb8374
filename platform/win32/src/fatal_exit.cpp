#include <unistd.h>

#include <cstring>

#include "text_codec.h"
#include "win32/exceptions.h"
#include "write_all.h"

// No message box without a desktop: the message goes to standard error.
void FatalAppExitA(UINT, LPCSTR messageText) {
  if (messageText) {
    win32::WriteAll(STDERR_FILENO, messageText, std::strlen(messageText));
    win32::WriteAll(STDERR_FILENO, "\n", 1);
  }
  _exit(static_cast<int>(STATUS_FATAL_APP_EXIT & 0xFF));
}

void FatalAppExitW(UINT action, LPCWSTR messageText) {
  char narrow[4096];
  FatalAppExitA(action, messageText && win32::EncodeUtf8To(messageText, narrow, sizeof narrow) ? narrow : nullptr);
}
