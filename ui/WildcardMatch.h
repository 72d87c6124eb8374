// The search box's pattern match, byte by byte: "?" takes any one byte, "*" a run of bytes, any
// other byte itself. Its own rules, which the search relies on:
// - a pattern byte equal to the text byte is taken as that byte, even a "*" (no run is tried);
// - at the end of the text only a lone "*" is left to match, so "**" needs some text and "*a**"
//   (the search for "a*") does not match a text that ends in "a";
// - a "*" that more pattern follows lets the rest start at any byte of the text left, never
//   after its end.
#pragma once

#include <cstddef>

bool WildcardMatch(const char* pattern, std::size_t patternLength, const char* text, std::size_t textLength);
