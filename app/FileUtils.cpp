/*
 * Small file helpers. They test whether a folder exists, read and write whole files as strings or
 * raw buffers, and read a file into lines numbered from 1. ReadFileToString uses C stdio. The
 * others use binary fstreams, so no newline translation takes place.
 */
#include "FileUtils.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>

bool DirectoryExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES is tested first because its all-ones value would also carry the
  // directory bit.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Plain calls: a stream reading a folder throws from inside its buffer.
bool ReadFileToString(const std::string& path, std::string& text) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::string content;
  char block[8192];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) content.append(block, got);
  bool ok = !std::ferror(file);
  std::fclose(file);
  // text changes only on success, so a failed read leaves the caller's string as it was.
  if (ok) text = std::move(content);
  return ok;
}

bool WriteStringToFile(const std::string& path, const std::string& text) {
  return WriteBufferToFile(path, text.data(), text.size());
}

bool ReadFileToBuffer(const std::string& path, void* buffer, std::size_t size) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  file.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
  return true;
}

bool WriteBufferToFile(const std::string& path, const void* buffer, std::size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(static_cast<const char*>(buffer), static_cast<std::streamsize>(size));
  // close flushes the stream, and a flush failure sets its state, so a write error that appears
  // only then is still reported.
  file.close();
  return static_cast<bool>(file);
}

std::map<int, std::string> ReadFileLines(const std::string& path) {
  std::map<int, std::string> lines;
  std::ifstream file(path, std::ios::binary);
  std::string line;
  // Binary mode keeps a CR before each LF at the line's end. A last line without a LF is still
  // stored.
  for (int number = 1; std::getline(file, line); ++number) lines.emplace(number, line);
  return lines;
}
