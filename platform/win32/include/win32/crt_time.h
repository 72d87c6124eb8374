// The C runtime's clock, as the program reads the calendar time. Tests can make it step
// (win32/testing.h).
#pragma once

using __time64_t = long long;

// Whole seconds since 1970-01-01 00:00:00 UTC, also stored at destination when it is given.
__time64_t _time64(__time64_t* destination);
