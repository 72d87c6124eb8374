/*
 * Builds an API request's query text. Add files each key into a chain chosen by BucketOf. Text
 * walks the buckets in order and encodes every value with PercentEncode. RedactUrl works on a URL
 * that is already built and masks its secret values for the log.
 */
#include "ApiQuery.h"

#include <cstdint>

unsigned ApiQuery::BucketOf(const std::string& key) {
  std::uint32_t hash = 0;
  // Unsigned 32-bit arithmetic wraps, so long keys stay defined. For example, "id" gives
  // 105*33+100 = 3565, and 3565 % 17 = 12.
  for (unsigned char byte : key) hash = hash * 33 + byte;
  return hash % kBuckets;
}

void ApiQuery::Add(const std::string& key, const std::string& value) {
  auto& chain = m_buckets[BucketOf(key)];
  for (auto& pair : chain) {
    if (pair.first == key) {
      pair.second = value;
      return;
    }
  }
  // Inserting at the front means a key added later to the same bucket goes out before the keys
  // already there.
  chain.insert(chain.begin(), {key, value});
}

std::string ApiQuery::Text() const {
  std::string text = "?service=" + m_service;
  for (const auto& chain : m_buckets)
    for (const auto& [key, value] : chain) text += "&" + key + "=" + PercentEncode(value);
  return text;
}

std::string PercentEncode(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : value) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~' || c == ':';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      // The high nibble goes first, then the low one, so a space (0x20) becomes "%20".
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}

std::string RedactUrl(const std::string& url) {
  static const char* const kSecretKeys[] = {"code", "iphone", "mobile"};
  std::string::size_type query = url.find('?');
  if (query == std::string::npos) return url;
  std::string redacted = url.substr(0, query + 1);
  std::string::size_type start = query + 1;
  // The <= lets a trailing '&' give one empty last pair, so "x?a=1&" comes back with its ending
  // kept.
  while (start <= url.size()) {
    std::string::size_type end = url.find('&', start);
    if (end == std::string::npos) end = url.size();
    std::string pair = url.substr(start, end - start);
    std::string::size_type equals = pair.find('=');
    std::string key = pair.substr(0, equals);
    bool secret = false;
    for (const char* name : kSecretKeys) secret = secret || key == name;
    // A pair without '=' is copied unchanged, even when its key is a secret name.
    redacted += secret && equals != std::string::npos ? key + "=***" : pair;
    if (end == url.size()) break;
    redacted += '&';
    start = end + 1;
  }
  return redacted;
}
