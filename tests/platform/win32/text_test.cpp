/*
 * Checks the layer's conversions between UTF-8 and UTF-16. It covers a round trip through CP_ACP,
 * invalid UTF-8 that is either replaced by U+FFFD or refused under MB_ERR_INVALID_CHARS, a lone
 * surrogate replaced on the way back with the default-used flag set, and a -1 length that counts
 * the terminator.
 */
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

namespace {

// Two passes: the first call, with no output buffer, returns the number of UTF-16 units, and the
// second fills a string of exactly that size. A failed conversion returns 0, which yields an empty
// string.
std::u16string ToWide(const std::string& text, DWORD flags = 0) {
  int size = MultiByteToWideChar(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(size), u'\0');
  MultiByteToWideChar(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

TEST(Text, RoundTripsChineseAndAstralText) {
  // Chinese text plus one character outside the basic plane, which takes four UTF-8 bytes and two
  // UTF-16 units, so a surrogate pair is exercised both ways.
  std::string utf8 = "全部游戏 \xF0\x9F\x8E\xAE";
  std::u16string wide = ToWide(utf8);
  EXPECT_EQ(wide, u"全部游戏 \U0001F3AE");
  // Going back through CP_ACP must reproduce the UTF-8 input byte for byte, so the layer's ANSI
  // code page behaves as UTF-8 here.
  int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string back(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), back.data(), size, nullptr, nullptr);
  EXPECT_EQ(back, utf8);
}

TEST(Text, InvalidInputIsReplacedOrRefused) {
  struct Case {
    const char* name;
    std::string input;
  } cases[] = {
      {"lone continuation", "a\x80z"},
      {"overlong slash", "a\xC0\xAFz"},
      {"truncated sequence", "a\xE4\xB8"},
      {"encoded surrogate", "a\xED\xA0\x80z"},
  };
  for (const auto& c : cases) {
    // Without flags, each case still converts, with a replacement character somewhere in it. Under
    // MB_ERR_INVALID_CHARS, even the sizing call returns 0 and sets ERROR_NO_UNICODE_TRANSLATION.
    EXPECT_NE(ToWide(c.input).find(u'\xFFFD'), std::u16string::npos) << c.name;
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.input.data(), static_cast<int>(c.input.size()),
                                  nullptr, 0),
              0)
        << c.name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION)) << c.name;
  }
  char16_t lone[] = {u'a', 0xD800, u'b'};
  BOOL usedDefault = FALSE;
  char out[16];
  // A high surrogate with no low one between 'a' and 'b' is replaced in the output, and
  // usedDefault reports the replacement.
  int size = WideCharToMultiByte(CP_UTF8, 0, lone, 3, out, sizeof out, nullptr, &usedDefault);
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(std::string(out, static_cast<size_t>(size)), "a\xEF\xBF\xBD" "b");
}

TEST(Text, TerminatedInputCountsTheTerminator) {
  // With a length of -1, the count includes the terminator: 3 letters give 4 units.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4);
  WCHAR out[2];
  // Two units cannot hold the 4 needed, so the call writes nothing useful, returns 0 and sets
  // ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, out, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

}  // namespace
