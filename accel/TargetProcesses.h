// Which processes are the game's: the catalogue names them in one comma-separated text of
// image names (or path tails), and a process is a target when its image path ends in one of
// them.
#pragma once

#include <string>
#include <vector>

// Without the characters space, tab, carriage return and line feed at both ends.
std::string TrimWhitespace(const std::string& text);
// The pieces between commas, trimmed, empty ones skipped; order and duplicates kept, nothing
// else changed.
std::vector<std::string> SplitProcessList(const std::string& text);
// Each UTF-16 code unit on its own, surrogates unpaired: a surrogate, U+FFFE and U+FFFF become
// U+FFFD, so a character beyond the Basic Multilingual Plane gives two U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);
// True when the path's last bytes equal a name, ASCII letters compared without case. A pure
// suffix rule: "game.exe" also matches "D:\Play\minigame.exe".
bool MatchesTargetName(const std::string& path, const std::vector<std::string>& names);
