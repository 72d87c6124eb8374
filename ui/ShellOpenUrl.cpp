#include "ShellOpenUrl.h"

#include <shellapi.h>
#include <winuser.h>

void ShellOpenUrl(const std::u16string& url) { ShellExecuteW(nullptr, u"open", url.c_str(), nullptr, nullptr, SW_SHOW); }
