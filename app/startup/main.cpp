#include "WinMain.h"

#include <winuser.h>

int main() {
  // The program reads neither its command line nor the show command.
  WCHAR commandLine[] = u"";
  return wWinMain(GetModuleHandleW(nullptr), nullptr, commandLine, SW_SHOWNORMAL);
}
