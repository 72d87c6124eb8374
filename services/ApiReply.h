// The envelope of every API reply, {"ret", "msg", "data"}, read with jsoncpp in its default,
// tolerant mode, and the typed reads the requests make of it. A read that finds a missing
// member or a value of another kind returns false; jsoncpp's own throws stay inside.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <json/value.h>

// False when the text is no JSON (an empty text included).
bool ParseApiReply(const std::string& body, Json::Value& root);
// Success is exactly the JSON integer 200: the text "200" and the number 200.0 are failures.
bool IsSuccessReply(const Json::Value& root);

// A member of an object, or null when the object lacks it; false when the value is neither an
// object nor null.
bool ReadMember(const Json::Value& object, const char* key, Json::Value& member);
// A JSON string only.
bool ReadString(const Json::Value& object, const char* key, std::string& text);
// A JSON string only, from UTF-8 to wide text.
bool ReadWideString(const Json::Value& object, const char* key, std::u16string& text);
// As jsoncpp converts a value to text: strings unchanged, numbers in decimal, booleans as
// "true"/"false", null or missing as ""; arrays and objects fail.
bool ReadLooseText(const Json::Value& object, const char* key, std::string& text);
// The loose text converted as stoi does (leading blanks, a sign, the digits up to the first
// other character); no digit, or a value outside the signed 32-bit range, fails.
bool ReadLooseInt(const Json::Value& object, const char* key, int& number);
// Text converted as stoi does: leading blanks, a sign, the digits up to the first other
// character; false when no digit comes or the value lies outside the signed 32-bit range.
bool ParseLeadingInt(const std::string& text, int& number);
// As jsoncpp converts a value to an integer: null 0, a boolean 0 or 1, a number in the
// signed 32-bit range its integer part; text, arrays, objects and numbers out of range fail.
bool ReadJsonInt(const Json::Value& object, const char* key, int& number);
// The elements of a list member, in place (valid while the object is): missing, null, a text
// or a number give none; an array its elements; an object fails (an empty object gives none).
bool ReadList(const Json::Value& object, const char* key, const Json::Value*& elements);

// The same reads of a member found already.
bool ReadLooseText(const Json::Value& member, std::string& text);
bool ReadLooseInt(const Json::Value& member, int& number);
bool ReadList(const Json::Value& member, const Json::Value*& elements);

// The members named by keys, in place, found in one walk over the object: each lookup by key
// searches the object's member tree, and an object read whole is read with one walk. A key the
// object lacks gives null; false when the value is neither an object nor null.
bool FindMembers(const Json::Value& object, const std::string_view* keys, const Json::Value** members,
                 std::size_t count);
template <std::size_t N>
bool FindMembers(const Json::Value& object, const std::string_view (&keys)[N], const Json::Value* (&members)[N]) {
  return FindMembers(object, keys, members, N);
}
