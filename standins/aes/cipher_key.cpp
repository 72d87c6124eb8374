/*
 * Loads the AES key and IV as two 16-byte arrays. They come from PARVO_AES_KEY, split at its first
 * colon, or, only when that variable is unset, from the [service] section of Config/service.ini
 * beside the shared object. ParseHex16 checks each half either way.
 */
#include "cipher_key.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>

namespace aes {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The folder of this shared object, found through one of its own symbols; the callers load
// it from the program folder, whatever their working folder is.
std::string LibraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LoadCipherKey), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  std::string path = info.dli_fname;
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool LoadFromServiceIni(CipherKey& out) {
  std::string folder = LibraryFolder();
  if (folder.empty()) return false;
  std::ifstream file(folder + "/Config/service.ini");
  if (!file) return false;
  std::string line, key, iv;
  bool inService = false;
  while (std::getline(file, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      // Any other section header turns reading off until [service] appears again, so the same
      // names in other sections are ignored.
      inService = line == "[service]";
      continue;
    }
    std::size_t equals = line.find('=');
    if (!inService || equals == std::string::npos) continue;
    std::string name = Trim(line.substr(0, equals));
    // A repeated name overwrites the earlier value, so the last one in the section wins.
    if (name == "AesKey") key = Trim(line.substr(equals + 1));
    if (name == "AesIv") iv = Trim(line.substr(equals + 1));
  }
  // A missing entry leaves its string empty, which ParseHex16 rejects for not being 32 characters
  // long.
  return ParseHex16(key, out.key) && ParseHex16(iv, out.iv);
}

}  // namespace

bool ParseHex16(const std::string& text, std::array<std::uint8_t, 16>& out) {
  if (text.size() != 32) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    int high = HexDigit(text[2 * i]);
    int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // For the digits "a3", high is 10 and low is 3, giving 10 << 4 | 3 = 163.
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

bool LoadCipherKey(CipherKey& out) {
  if (const char* pair = std::getenv("PARVO_AES_KEY")) {
    std::string text = pair;
    std::size_t colon = text.find(':');
    // Only the first colon splits; a second colon falls into the IV half, which then is not 32 hex
    // digits.
    return colon != std::string::npos && ParseHex16(text.substr(0, colon), out.key) &&
           ParseHex16(text.substr(colon + 1), out.iv);
  }
  return LoadFromServiceIni(out);
}

}  // namespace aes
