#include "query.h"

namespace backend {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%41" becomes "A" and "+" a blank, as HTML forms encode; a "%" not followed by two hex digits
// stays as it is.
std::string Decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

const std::string* Query::Find(const std::string& key) const {
  for (const auto& param : params) {
    if (param.first == key) return &param.second;
  }
  return nullptr;
}

void SplitTarget(const std::string& target, std::string& path, Query& query) {
  const auto mark = target.find('?');
  path = target.substr(0, mark);
  query.raw = mark == std::string::npos ? std::string() : target.substr(mark + 1);
  query.params.clear();
  std::size_t start = 0;
  while (start < query.raw.size()) {
    auto end = query.raw.find('&', start);
    if (end == std::string::npos) end = query.raw.size();
    const std::string pair = query.raw.substr(start, end - start);
    if (!pair.empty()) {
      const auto equals = pair.find('=');
      query.params.emplace_back(Decode(pair.substr(0, equals)),
                                equals == std::string::npos ? std::string() : Decode(pair.substr(equals + 1)));
    }
    start = end + 1;
  }
}

}  // namespace backend
