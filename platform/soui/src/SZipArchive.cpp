/*
 * Reads a ZIP archive held wholly in memory, loaded from a file or handed over as bytes. Opening
 * scans the central directory once into a table keyed by a case-folded, slash-normalised name, and
 * later reads use only that table and the kept bytes. Reading an entry finds its local header,
 * takes the data as stored or inflates it, and returns it only when the CRC matches. A failed open
 * leaves the archive empty, so every later lookup fails.
 */
#include "soui/SZipArchive.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace SOUI {
namespace {
constexpr unsigned long kEndOfDirectory = 0x06054b50;
constexpr unsigned long kDirectoryEntry = 0x02014b50;
constexpr unsigned long kLocalHeader = 0x04034b50;
// Fixed sizes of the three records, before their variable-length name, extra and comment fields.
constexpr size_t kEndRecordSize = 22;
constexpr size_t kDirectoryEntrySize = 46;
constexpr size_t kLocalHeaderSize = 30;
// zlib's bound on how much deflated data can grow when inflated.
constexpr unsigned long kMostDeflateExpansion = 1032;

// Little-endian, as ZIP stores every number; the caller must keep `at` plus the width inside
// `data`.
unsigned Read16(const std::string& data, size_t at) {
  return static_cast<unsigned char>(data[at]) | static_cast<unsigned char>(data[at + 1]) << 8;
}
unsigned long Read32(const std::string& data, size_t at) {
  return static_cast<unsigned long>(Read16(data, at)) | static_cast<unsigned long>(Read16(data, at + 2)) << 16;
}
}  // namespace

// Lookups ignore case and the separator: "Skin\Main.XML" and "skin/main.xml" give the same key.
std::string SZipArchive::Key(const std::string& name) {
  std::string key = name;
  for (char& c : key) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

bool SZipArchive::Open(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  return OpenMemory(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
}

// Clears both members on failure, so a damaged archive never leaves entries pointing into bytes
// that are gone.
bool SZipArchive::OpenMemory(std::string data) {
  data_ = std::move(data);
  entries_.clear();
  if (ReadDirectory()) return true;
  data_.clear();
  entries_.clear();
  return false;
}

bool SZipArchive::ReadDirectory() {
  if (data_.size() < kEndRecordSize) return false;
  // The end record sits at the end, behind a comment of up to 65535 bytes.
  size_t lowest = data_.size() > kEndRecordSize + 0xFFFF ? data_.size() - kEndRecordSize - 0xFFFF : 0;
  size_t end = data_.size() - kEndRecordSize;
  for (;; --end) {
    // The record counts only if its comment length reaches exactly the end of the data, which
    // rejects a stray signature inside the comment.
    if (Read32(data_, end) == kEndOfDirectory && end + kEndRecordSize + Read16(data_, end + 20) == data_.size()) break;
    if (end == lowest) return false;
  }
  size_t count = Read16(data_, end + 10);
  size_t directorySize = Read32(data_, end + 12);
  size_t at = Read32(data_, end + 16);
  // Written as a subtraction so that a huge size cannot wrap `at + directorySize`.
  if (at > end || directorySize > end - at) return false;
  size_t directoryEnd = at + directorySize;
  for (size_t i = 0; i < count; ++i) {
    // `directoryEnd - at` cannot underflow, because `at` never passes `directoryEnd`.
    if (directoryEnd - at < kDirectoryEntrySize || Read32(data_, at) != kDirectoryEntry) return false;
    Entry entry{Read16(data_, at + 10), Read16(data_, at + 8), Read32(data_, at + 16), Read32(data_, at + 20),
                Read32(data_, at + 24), Read32(data_, at + 42)};
    size_t nameLength = Read16(data_, at + 28);
    size_t extra = static_cast<size_t>(Read16(data_, at + 30)) + Read16(data_, at + 32);
    size_t next = at + kDirectoryEntrySize + nameLength + extra;
    // Checking each local header against the end record here lets ReadEntry subtract from the data
    // size without underflow.
    if (next > directoryEnd || entry.localHeader >= end) return false;
    std::string name = data_.substr(at + kDirectoryEntrySize, nameLength);
    // Names ending in '/' are folders and hold no data, so they are not kept.
    if (!name.empty() && name.back() != '/') entries_.emplace(Key(name), entry);
    at = next;
  }
  return true;
}

bool SZipArchive::HasEntry(const std::string& name) const { return entries_.count(Key(name)) > 0; }

bool SZipArchive::ReadEntry(const std::string& name, std::string& out) const {
  auto found = entries_.find(Key(name));
  if (found == entries_.end()) return false;
  const Entry& entry = found->second;
  if (entry.flags & 1) return false;  // encrypted: the skin carries no password
  size_t at = entry.localHeader;
  if (data_.size() - at < kLocalHeaderSize || Read32(data_, at) != kLocalHeader) return false;
  // The local header has its own name and extra lengths, which may differ from the directory's.
  size_t start = at + kLocalHeaderSize + Read16(data_, at + 26) + Read16(data_, at + 28);
  if (start > data_.size() || entry.compressedSize > data_.size() - start) return false;
  const char* compressed = data_.data() + start;

  std::string result;
  if (entry.method == 0) {
    if (entry.compressedSize != entry.size) return false;
    result.assign(compressed, entry.size);
  } else if (entry.method == Z_DEFLATED) {
    // Deflate expands at most 1032 times: a larger size is a damaged directory, and taken at its
    // word it would have the program allocate up to 4 GiB for a few bytes of data.
    if (entry.size / kMostDeflateExpansion > entry.compressedSize) return false;
    result.resize(entry.size);
    z_stream stream{};
    // Negative window bits mean raw deflate, without a zlib header, as ZIP stores it.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed));
    stream.avail_in = static_cast<uInt>(entry.compressedSize);
    stream.next_out = reinterpret_cast<Bytef*>(result.data());
    stream.avail_out = static_cast<uInt>(result.size());
    // The output buffer already has the full size, so a single call with Z_FINISH must reach the
    // stream's end.
    int status = inflate(&stream, Z_FINISH);
    size_t produced = stream.total_out;
    inflateEnd(&stream);
    if (status != Z_STREAM_END || produced != entry.size) return false;
  } else {
    return false;
  }
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(result.data()), static_cast<uInt>(result.size()));
  if (crc != entry.crc) return false;
  out.swap(result);
  return true;
}

}  // namespace SOUI
