#pragma once

#include <string>
#include <vector>

// Appends to pieces every run of characters between the delimiter characters (no empty
// pieces: leading, trailing and repeated delimiters give nothing); returns pieces' size.
int SplitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& pieces);
