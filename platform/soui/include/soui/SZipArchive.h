// A zip archive read into memory: its central directory, and entries stored or deflated.
// Every offset and size is checked against the archive, so a damaged file fails cleanly.
#pragma once

#include <map>
#include <string>

namespace SOUI {

class SZipArchive {
 public:
  // False when the file cannot be read or has no valid central directory.
  bool Open(const std::string& path);
  bool OpenMemory(std::string data);
  // Entry names match without regard to letter case, with "/" or "\" between folders.
  bool HasEntry(const std::string& name) const;
  // False for a missing entry, an encrypted one, an unknown method, or data that does not
  // inflate to the recorded size and CRC.
  bool ReadEntry(const std::string& name, std::string& out) const;
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    unsigned method;
    unsigned flags;
    unsigned long crc;
    size_t compressedSize;
    size_t size;
    size_t localHeader;
  };
  static std::string Key(const std::string& name);
  bool ReadDirectory();

  std::string data_;
  std::map<std::string, Entry> entries_;
};

}  // namespace SOUI
