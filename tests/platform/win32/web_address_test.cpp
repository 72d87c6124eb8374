// What the program hands to the browser: absolute web addresses, nothing else.

#include <string>

#include <gtest/gtest.h>

#include "win32/web_address.h"

namespace {

// One input text, whether win32::IsWebAddress should accept it, and a name that labels the case
// when it fails.
struct Case {
  const char* name;
  std::u16string text;
  bool web;
};

// Acceptance needs an http or https scheme in any letter case, then "//", then a non-empty host. A
// missing host, a host left empty after user@, a bare port, any blank or line break, or leading
// whitespace each reject the text.
TEST(WebAddress, OnlyAbsoluteHttpAndHttpsAddressesWithAHost) {
  const Case cases[] = {
      {"https", u"https://example.com/pay?id=1", true},
      {"http with port", u"http://127.0.0.1:18380/web/pc.html", true},
      {"scheme in capitals", u"HTTPS://example.com", true},
      {"user before the host", u"https://user@example.com/", true},
      {"local file", u"file:///etc/passwd", false},
      {"plain path", u"/usr/bin/xterm", false},
      {"relative address", u"web/pc.html", false},
      {"other scheme", u"javascript:alert(1)", false},
      {"scheme without slashes", u"https:example.com", false},
      {"no host", u"https:///path", false},
      {"only a port", u"http://:80/", false},
      {"empty user and host", u"http://user@/x", false},
      {"blank inside", u"https://example.com/a b", false},
      {"line break", u"https://example.com/\n--flag", false},
      {"leading blank", u" https://example.com", false},
      {"empty", u"", false},
  };
  // EXPECT rather than ASSERT, so every case runs and each mismatch prints its name.
  for (const Case& c : cases) EXPECT_EQ(win32::IsWebAddress(c.text), c.web) << c.name;
}

}  // namespace
