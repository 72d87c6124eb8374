#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <shellapi.h>

#include "child_process.h"
#include "process_monitor.h"
#include "shell_record.h"
#include "text_codec.h"
#include "win32/debug.h"
#include "win32/errors.h"
#include "win32/web_address.h"

extern char** environ;

namespace win32 {
namespace {

// What ShellExecute returns when it started something; any value above 32 says so.
constexpr INT_PTR kOpened = 42;
// How long the opener is given to say that it cannot open the address (no browser, no handler):
// it says so by its exit status at once, where one still running has handed the address on.
constexpr int kOpenerVerdictMs = 2000;

bool StartsWithNoCase(const std::u16string& text, const char16_t* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size()) return false;
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The length of an "http://" or "https://" at the start, else 0.
size_t WebSchemeLength(const std::u16string& url) {
  if (StartsWithNoCase(url, u"http://")) return 7;
  if (StartsWithNoCase(url, u"https://")) return 8;
  return 0;
}

// A URL of a scheme other than http and https ("ftp:", "file:", "javascript:"): a letter, then letters, digits, +,
// - or ., then a colon, and not a drive letter.
bool HasOtherScheme(const std::u16string& text) {
  if (WebSchemeLength(text) != 0) return false;
  size_t colon = text.find(u':');
  if (colon == std::u16string::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    char16_t c = text[i];
    bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (!letter && (i == 0 || !((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'))) return false;
  }
  return true;
}

INT_PTR Refuse(INT_PTR result, DWORD error) {
  SetLastError(error);
  return result;
}

INT_PTR Open(LPCWSTR operation, LPCWSTR file, bool recorded) {
  if (operation && std::u16string(operation) != u"open") return Refuse(SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
  std::u16string url = file ? file : u"";
  if (!IsWebAddress(url))
    return HasOtherScheme(url) ? Refuse(SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION) : Refuse(SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
  if (recorded) return kOpened;
  ChildStart start;
  start.program = FindInSearchPath("xdg-open");
  if (start.program.empty()) {
    OutputDebugStringA("ShellExecuteW: xdg-open is not in PATH (the package xdg-utils): no web address opens\n");
    return Refuse(SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
  }
  start.arguments = {"xdg-open", WideToUtf8(url)};
  for (char** entry = environ; *entry; ++entry) start.environment.emplace_back(*entry);
  StartedChild opener = StartChild(start);
  if (opener.pid <= 0)
    return opener.error == ERROR_ACCESS_DENIED ? Refuse(SE_ERR_ACCESSDENIED, ERROR_ACCESS_DENIED)
                                               : Refuse(SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
  int status = CollectChildWithin(opener.pidfd, kOpenerVerdictMs);
  if (status > 0) {
    // The address itself is left to the caller's log, which masks its secret values.
    std::string line =
        "ShellExecuteW: xdg-open could not open the address (exit status " + std::to_string(status) + ")\n";
    OutputDebugStringA(line.c_str());
    return Refuse(SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
  }
  return kOpened;
}

}  // namespace
}  // namespace win32

HINSTANCE ShellExecuteW(HWND window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT showCommand) {
  using namespace win32;
  std::string record = ShellRecordFile();
  INT_PTR result = Open(operation, file, !record.empty());
  if (!record.empty()) {
    ShellRecordLine line("ShellExecuteW");
    line.Flag("window", window != nullptr).Text("operation", operation).Text("file", file);
    line.Text("parameters", parameters).Text("directory", directory).Number("show", showCommand);
    line.Number("result", result).AppendTo(record);
  }
  return reinterpret_cast<HINSTANCE>(result);
}
