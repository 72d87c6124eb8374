#include "text_codec.h"

#include <cstring>

#include "win32/errors.h"
#include "win32/text.h"

namespace win32 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point; returns its length, or 0 when the sequence is invalid.
size_t DecodeOne(const unsigned char* s, size_t size, char32_t& cp) {
  unsigned char c = s[0];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t length;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    length = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (length > size) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Writes one code point as UTF-8; returns its length (1 to 4).
size_t EncodeOne(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

void AppendUtf8(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, EncodeOne(cp, bytes));
}

// The code point at text[i], a surrogate pair taken whole; i moves past it. valid turns false
// for an unpaired surrogate, which becomes U+FFFD.
char32_t NextCodePoint(const char16_t* text, size_t size, size_t& i, bool& valid) {
  char32_t cp = text[i++];
  if (cp >= 0xD800 && cp <= 0xDBFF && i < size && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
    return 0x10000 + ((cp - 0xD800) << 10) + (text[i++] - 0xDC00);
  if (cp >= 0xD800 && cp <= 0xDFFF) {
    valid = false;
    return kReplacement;
  }
  return cp;
}

bool Decode(const char* text, size_t size, std::u16string& out, bool strict) {
  auto* s = reinterpret_cast<const unsigned char*>(text);
  bool valid = true;
  for (size_t i = 0; i < size;) {
    char32_t cp;
    size_t length = DecodeOne(s + i, size - i, cp);
    if (length == 0) {
      if (strict) return false;
      valid = false;
      cp = kReplacement;
      length = 1;
    }
    AppendUtf16(out, cp);
    i += length;
  }
  return valid;
}

bool Encode(const char16_t* text, size_t size, std::string& out, bool strict) {
  bool valid = true;
  for (size_t i = 0; i < size;) {
    char32_t cp = NextCodePoint(text, size, i, valid);
    if (!valid && strict) return false;
    AppendUtf8(out, cp);
  }
  return valid;
}

}  // namespace

std::u16string Utf8ToWide(const std::string& text) {
  std::u16string out;
  Decode(text.data(), text.size(), out, false);
  return out;
}

std::string WideToUtf8(const std::u16string& text) {
  std::string out;
  Encode(text.data(), text.size(), out, false);
  return out;
}

bool DecodeUtf8(const char* text, size_t size, std::u16string& out) { return Decode(text, size, out, true); }
bool EncodeUtf8(const char16_t* text, size_t size, std::string& out) { return Encode(text, size, out, true); }

bool EncodeUtf8To(const char16_t* text, char* out, size_t capacity) {
  size_t size = 0;
  while (text[size]) ++size;
  size_t written = 0;
  bool valid = true;
  for (size_t i = 0; i < size;) {
    char bytes[4];
    size_t length = EncodeOne(NextCodePoint(text, size, i, valid), bytes);
    if (written + length >= capacity) return false;
    for (size_t k = 0; k < length; ++k) out[written++] = bytes[k];
  }
  out[written] = '\0';
  return true;
}

}  // namespace win32

namespace {
// The conversions' shared contract: -1 as input size means "terminated, terminator included";
// output size 0 asks for the needed size.
template <class Out, class Converted>
int Deliver(const Converted& converted, Out* output, int outputSize) {
  int needed = static_cast<int>(converted.size());
  if (outputSize == 0) return needed;
  if (needed > outputSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(output, converted.data(), converted.size() * sizeof(Out));
  return needed;
}

size_t WideLength(LPCWSTR text) {
  size_t length = 0;
  while (text[length]) ++length;
  return length;
}
}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR input, int inputSize, LPWSTR output, int outputSize) {
  if (!input || (codePage != CP_ACP && codePage != CP_UTF8)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t size = inputSize < 0 ? std::strlen(input) + 1 : static_cast<size_t>(inputSize);
  std::u16string converted;
  if (flags & MB_ERR_INVALID_CHARS) {
    if (!win32::DecodeUtf8(input, size, converted)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    converted = win32::Utf8ToWide(std::string(input, size));
  }
  return Deliver(converted, output, outputSize);
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR input, int inputSize, LPSTR output, int outputSize,
                        LPCSTR, LPBOOL usedDefaultChar) {
  if (!input || (codePage != CP_ACP && codePage != CP_UTF8)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t size = inputSize < 0 ? WideLength(input) + 1 : static_cast<size_t>(inputSize);
  std::string converted;
  bool valid = win32::EncodeUtf8(input, size, converted);
  if (!valid) converted = win32::WideToUtf8(std::u16string(input, size));
  if (usedDefaultChar) *usedDefaultChar = valid ? FALSE : TRUE;
  return Deliver(converted, output, outputSize);
}
