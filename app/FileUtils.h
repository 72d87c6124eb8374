#pragma once

#include <cstddef>
#include <map>
#include <string>

bool DirectoryExists(const std::string& path);
// The whole file; false when it cannot be opened or read (a folder, say).
bool ReadFileToString(const std::string& path, std::string& text);
// The text as the file's whole content; false when it cannot be created or written.
bool WriteStringToFile(const std::string& path, const std::string& text);
// Up to size bytes from the start of the file; false when it cannot be opened.
bool ReadFileToBuffer(const std::string& path, void* buffer, std::size_t size);
bool WriteBufferToFile(const std::string& path, const void* buffer, std::size_t size);
// The lines split at line feeds, numbered from 1; empty when the file cannot be opened.
std::map<int, std::string> ReadFileLines(const std::string& path);
