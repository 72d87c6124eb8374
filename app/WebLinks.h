#pragma once

#include <string>

// The service's web links, each named after the reply key that fills it.
struct WebLinks {
  std::u16string webhome;
  std::u16string webbuy;     // the recharge page; the user id is appended
  std::u16string webkflink;  // customer service
  std::u16string webpclink;  // the home page of the main window
  std::u16string webwx;
  std::u16string webyoux;
  std::u16string vwebbuy;  // filled by the login replies only
};
