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

// Hands cp to emit as one UTF-16 code unit, or two for a code point beyond the BMP.
template <class Emit>
void EmitUtf16(char32_t cp, Emit& emit) {
  if (cp < 0x10000) {
    emit(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    emit(static_cast<char16_t>(0xD800 + (cp >> 10)));
    emit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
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

// Hands each UTF-16 code unit of the UTF-8 text to emit, in order: the one walk that sizing,
// converting into a caller's buffer and into a string share. An invalid sequence becomes U+FFFD
// and makes the result false; strict, it ends the walk there.
template <class Emit>
bool DecodeUnits(const char* text, size_t size, bool strict, Emit emit) {
  auto* s = reinterpret_cast<const unsigned char*>(text);
  bool valid = true;
  for (size_t i = 0; i < size;) {
    if (s[i] < 0x80) {
      emit(static_cast<char16_t>(s[i++]));
      continue;
    }
    char32_t cp;
    size_t length = DecodeOne(s + i, size - i, cp);
    if (length == 0) {
      if (strict) return false;
      valid = false;
      cp = kReplacement;
      length = 1;
    }
    EmitUtf16(cp, emit);
    i += length;
  }
  return valid;
}

// The same for UTF-16 to UTF-8, each code point's bytes handed to emit with their count.
template <class Emit>
bool EncodeUnits(const char16_t* text, size_t size, bool strict, Emit emit) {
  bool valid = true;
  for (size_t i = 0; i < size;) {
    if (text[i] < 0x80) {
      char byte = static_cast<char>(text[i++]);
      emit(&byte, 1);
      continue;
    }
    char32_t cp = NextCodePoint(text, size, i, valid);
    if (!valid && strict) return false;
    char bytes[4];
    emit(bytes, EncodeOne(cp, bytes));
  }
  return valid;
}

bool Decode(const char* text, size_t size, std::u16string& out, bool strict) {
  // UTF-8 never takes fewer bytes than UTF-16 takes code units.
  out.reserve(out.size() + size);
  return DecodeUnits(text, size, strict, [&out](char16_t unit) { out.push_back(unit); });
}

bool Encode(const char16_t* text, size_t size, std::string& out, bool strict) {
  out.reserve(out.size() + size);  // at least a byte per code unit
  return EncodeUnits(text, size, strict, [&out](const char* bytes, size_t length) { out.append(bytes, length); });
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

size_t WideLength(LPCWSTR text) {
  size_t length = 0;
  while (text[length]) ++length;
  return length;
}

// The conversions' shared contract: output size 0 asks for the needed size, a smaller buffer
// than needed fails and receives nothing. convert(write) walks the input once, writing each unit
// at its place unless write is null, and returns the count: one walk sizes, one fills.
template <class Out, class Convert>
int Deliver(Convert convert, Out* output, int outputSize) {
  size_t needed = convert(static_cast<Out*>(nullptr));
  if (outputSize == 0) return static_cast<int>(needed);
  if (outputSize < 0 || needed > static_cast<size_t>(outputSize)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return static_cast<int>(convert(output));
}

}  // namespace

// -1 as input size means "terminated, terminator included".
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR input, int inputSize, LPWSTR output, int outputSize) {
  if (!input || (codePage != CP_ACP && codePage != CP_UTF8)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t size = inputSize < 0 ? std::strlen(input) + 1 : static_cast<size_t>(inputSize);
  bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  if (strict && !win32::DecodeUnits(input, size, true, [](char16_t) {})) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return Deliver<WCHAR>(
      [&](WCHAR* write) {
        size_t count = 0;
        win32::DecodeUnits(input, size, false, [&](char16_t unit) {
          if (write) write[count] = unit;
          ++count;
        });
        return count;
      },
      output, outputSize);
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR input, int inputSize, LPSTR output, int outputSize,
                        LPCSTR, LPBOOL usedDefaultChar) {
  if (!input || (codePage != CP_ACP && codePage != CP_UTF8)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t size = inputSize < 0 ? WideLength(input) + 1 : static_cast<size_t>(inputSize);
  bool valid = true;
  int result = Deliver<char>(
      [&](char* write) {
        size_t count = 0;
        valid = win32::EncodeUnits(input, size, false, [&](const char* bytes, size_t length) {
          if (write)
            for (size_t k = 0; k < length; ++k) write[count + k] = bytes[k];
          count += length;
        });
        return count;
      },
      output, outputSize);
  if (usedDefaultChar) *usedDefaultChar = valid ? FALSE : TRUE;
  return result;
}
