/*
 * Implements GetOpenFileNameW by asking a file chooser for one path and filling the caller's
 * OPENFILENAMEW from it. A chooser set through SetFileChooser is used first; otherwise, when
 * DISPLAY is set, zenity is found on PATH and run with the record's title and filters, and its
 * standard output is read back as the path. The path is copied into lpstrFile, its name into
 * lpstrFileTitle when that is given, and the offsets of the name and extension are set. A path
 * that does not fit sets the error that CommDlgExtendedError returns on the calling thread.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <commdlg.h>

#include "text_codec.h"
#include "win32/debug.h"

extern char** environ;

namespace win32 {
namespace {

FileChooser& InstalledChooser() {
  static FileChooser chooser;
  return chooser;
}

thread_local DWORD g_lastDialogError = 0;

bool OnDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

// The program's path on PATH, or empty.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // With PATH unset the search uses /usr/bin and /bin; empty entries are skipped, and the loop
  // runs to one past the end so the entry after the final colon is tried too.
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// zenity's file selection, started with an argument list; its standard output is the path.
bool ChooseWithZenity(const std::string& zenity, const OPENFILENAMEW& record, std::u16string& chosen) {
  std::vector<std::string> arguments = {zenity, "--file-selection"};
  if (record.lpstrTitle) arguments.push_back("--title=" + WideToUtf8(record.lpstrTitle));
  for (const auto& [description, pattern] : FilterPairs(record)) {
    std::string patterns = WideToUtf8(pattern);
    // zenity separates patterns with spaces where a Windows filter uses semicolons, so
    // "*.txt;*.md" becomes "*.txt *.md".
    for (char& c : patterns)
      if (c == ';') c = ' ';
    arguments.push_back("--file-filter=" + WideToUtf8(description) + " | " + patterns);
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  pid_t child = 0;
  int spawned = posix_spawn(&child, zenity.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end right after spawning so read sees end of file once zenity
  // exits; the child's copy on standard output survives exec because dup2 clears close-on-exec on
  // the new descriptor.
  close(pipeEnds[1]);
  std::string output;
  if (spawned == 0) {
    char buffer[4096];
    for (;;) {
      ssize_t count = read(pipeEnds[0], buffer, sizeof buffer);
      if (count > 0) {
        output.append(buffer, static_cast<size_t>(count));
        continue;
      }
      if (count < 0 && errno == EINTR) continue;
      break;
    }
  }
  close(pipeEnds[0]);
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  // A cancelled dialog exits non-zero and prints nothing, which ends as a FALSE return with no
  // extended error.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.empty()) return false;
  chosen = Utf8ToWide(output);
  return true;
}

// Who answers: the installed chooser, else zenity on a display, else nobody (a cancel).
bool Choose(const OPENFILENAMEW& record, std::u16string& chosen) {
  if (InstalledChooser()) return InstalledChooser()(record, chosen);
  if (!OnDisplay()) return false;
  std::string zenity = FindOnPath("zenity");
  if (zenity.empty()) {
    OutputDebugStringA("GetOpenFileNameW: no file chooser on this display (zenity is not installed): cancelled\n");
    return false;
  }
  return ChooseWithZenity(zenity, record, chosen);
}

// Copies the terminated text into a buffer of `capacity` characters; false when it does not fit.
bool CopyTerminated(const std::u16string& text, LPWSTR buffer, DWORD capacity) {
  if (!buffer || text.size() + 1 > capacity) return false;
  text.copy(buffer, text.size());
  buffer[text.size()] = u'\0';
  return true;
}

}  // namespace

void SetFileChooser(FileChooser chooser) { InstalledChooser() = std::move(chooser); }

std::vector<std::pair<std::u16string, std::u16string>> FilterPairs(const OPENFILENAMEW& record) {
  std::vector<std::pair<std::u16string, std::u16string>> pairs;
  // The filter is a run of terminated strings ended by an empty one, taken in description-pattern
  // pairs; a description with no pattern after it ends the list.
  for (LPCWSTR at = record.lpstrFilter; at && *at;) {
    std::u16string description = at;
    at += description.size() + 1;
    if (!*at) break;
    std::u16string pattern = at;
    at += pattern.size() + 1;
    pairs.emplace_back(std::move(description), std::move(pattern));
  }
  return pairs;
}

}  // namespace win32

BOOL GetOpenFileNameW(LPOPENFILENAMEW record) {
  win32::g_lastDialogError = 0;
  if (!record) return FALSE;
  std::u16string chosen;
  if (!win32::Choose(*record, chosen)) return FALSE;
  if (!win32::CopyTerminated(chosen, record->lpstrFile, record->nMaxFile)) {
    win32::g_lastDialogError = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  size_t slash = chosen.find_last_of(u'/');
  size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
  std::u16string name = chosen.substr(nameStart);
  if (record->lpstrFileTitle && record->nMaxFileTitle) win32::CopyTerminated(name, record->lpstrFileTitle, record->nMaxFileTitle);
  size_t dot = name.find_last_of(u'.');
  record->nFileOffset = static_cast<WORD>(nameStart);
  // For "/home/a/notes.txt" the name starts at 8 and its dot is at 5 within the name, giving an
  // extension offset of 14; with no dot the offset is the path's length, the place of its
  // terminator.
  record->nFileExtension = static_cast<WORD>(dot == std::u16string::npos ? chosen.size() : nameStart + dot + 1);
  return TRUE;
}

DWORD CommDlgExtendedError() { return win32::g_lastDialogError; }
