// The record of the shell calls for tests: with PARVO_SHELL_RECORD=<file> in the environment,
// every ShellExecuteW and CreateProcessW call is appended to the file as one JSON line.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

namespace win32 {

// The file named by PARVO_SHELL_RECORD, or "" when calls are not recorded.
std::string ShellRecordFile();

// One JSON object, members in the order they are added; wide texts are written as UTF-8.
class ShellRecordLine {
 public:
  explicit ShellRecordLine(const char* call);
  ShellRecordLine& Text(const char* name, LPCWSTR text);  // null: JSON null
  ShellRecordLine& Text(const char* name, const std::string& utf8);
  ShellRecordLine& Texts(const char* name, const std::vector<std::string>& utf8);
  ShellRecordLine& Number(const char* name, long long number);
  ShellRecordLine& Flag(const char* name, bool flag);
  // Appends the line to the record file in one write; false when it cannot be written.
  bool AppendTo(const std::string& file) const;

 private:
  void Name(const char* name);
  std::string json_;
};

}  // namespace win32
