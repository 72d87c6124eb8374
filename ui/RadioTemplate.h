// Radio buttons made at run time from a wide XML template (the tab-type control's tabs, the main
// window's category radios): every "%d" field takes the id, every "%s" field the text.
#pragma once

#include <string>

// The text goes into attributes and element text of the XML: characters that would end either
// are written as references, so a name from the catalogue cannot change the markup.
std::u16string FormatRadioTemplate(const char16_t* radioTemplate, int id, const std::u16string& text);
