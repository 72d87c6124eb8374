#pragma once

#include <string>

// Orders two version texts: both are split at ".", the components are compared in turn,
// numerically when both are decimal digits and as byte strings otherwise, a missing component
// counting as "0" (so "1.1" equals "1.1.0" and "1.10" is above "1.9"). Negative, 0 or positive
// as a is below, equal to or above b.
int CompareVersions(const std::string& a, const std::string& b);
