// Process names in extended and binding rules go to the driver lower-cased and without their
// drive, from the first backslash on.
#pragma once

namespace nfapi {

// field: a rule's 260-character name, zero-terminated within it when shorter. It may lie
// unaligned in a packed rule, so it is read and written as bytes.
void NormaliseProcessName(void* field);

}  // namespace nfapi
