#include "WildcardMatch.h"

#include <vector>

// Tried position by position, a pattern with many "*" costs time exponential in their number.
// Whether the pattern from p matches the text from t depends only on the pattern from p + 1,
// so the answers are worked out row by row from the end of the pattern: one row of answers for
// p + 1 and, for the runs of a "*", which of those answers hold at t or after.
bool WildcardMatch(const char* pattern, std::size_t patternLength, const char* text, std::size_t textLength) {
  const std::size_t P = patternLength, T = textLength;
  // next[t]: the pattern from p + 1 matches the text from t; anyFrom[t]: next[s] for some s in
  // [t, T), the text from s being non-empty.
  std::vector<char> next(T + 1, 0), row(T + 1, 0), anyFrom(T + 1, 0);
  next[T] = 1;  // the pattern's end matches only the text's end
  for (std::size_t p = P; p-- > 0;) {
    anyFrom[T] = 0;
    for (std::size_t t = T; t-- > 0;) anyFrom[t] = anyFrom[t + 1] || next[t];
    const char c = pattern[p];
    const bool last = p + 1 == P;
    row[T] = last && c == '*';
    for (std::size_t t = 0; t < T; ++t) {
      if (c == text[t] || c == '?')
        row[t] = next[t + 1];
      else if (c != '*')
        row[t] = 0;
      else
        row[t] = last || anyFrom[t];
    }
    next.swap(row);
  }
  return next[0] != 0;
}
