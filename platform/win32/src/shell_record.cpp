/*
 * Builds one JSON object per shell call as a string and appends it to a record file as one line.
 * The constructor opens the object with the call member, and each builder adds one member after a
 * comma. AppendTo closes the object only in its own copy, so the builder's text is left open.
 */
#include "shell_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "text_codec.h"
#include "write_all.h"

namespace win32 {
namespace {

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::string ShellRecordFile() {
  const char* file = std::getenv("PARVO_SHELL_RECORD");
  // An unset variable gives "", which the header defines as calls not being recorded.
  return file ? file : "";
}

ShellRecordLine::ShellRecordLine(const char* call) : json_("{\"call\":" + Quoted(call)) {}

void ShellRecordLine::Name(const char* name) { json_ += "," + Quoted(name) + ":"; }

ShellRecordLine& ShellRecordLine::Text(const char* name, LPCWSTR text) {
  Name(name);
  json_ += text ? Quoted(WideToUtf8(text)) : "null";
  return *this;
}

ShellRecordLine& ShellRecordLine::Text(const char* name, const std::string& utf8) {
  Name(name);
  json_ += Quoted(utf8);
  return *this;
}

ShellRecordLine& ShellRecordLine::Texts(const char* name, const std::vector<std::string>& utf8) {
  Name(name);
  json_ += "[";
  for (size_t i = 0; i < utf8.size(); ++i) json_ += (i ? "," : "") + Quoted(utf8[i]);
  json_ += "]";
  return *this;
}

ShellRecordLine& ShellRecordLine::Number(const char* name, long long number) {
  Name(name);
  json_ += std::to_string(number);
  return *this;
}

ShellRecordLine& ShellRecordLine::Flag(const char* name, bool flag) {
  Name(name);
  json_ += flag ? "true" : "false";
  return *this;
}

bool ShellRecordLine::AppendTo(const std::string& file) const {
  // The file is opened again for each line with O_APPEND, so every line lands at the file's
  // current end; a file created here gets mode 0600.
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string line = json_ + "}\n";
  bool written = WriteAll(fd, line.data(), line.size());
  close(fd);
  return written;
}

}  // namespace win32
