// Base64 with the standard alphabet and padding, decoded strictly: the library's output form.
#pragma once

#include <string>
#include <string_view>

namespace aes {

std::string Base64Encode(const std::string& bytes);
// False on a length that is no multiple of 4, a character outside the alphabet, misplaced
// padding or padding bits that are not zero: each text has exactly one decoding.
bool Base64Decode(std::string_view text, std::string& bytes);

}  // namespace aes
