/*
 * Reads API replies with jsoncpp. Every typed read goes through FindMember, so a null object acts
 * as one lacking every member, and any other non-object fails. The loose reads fall back from
 * numbers to text through ReadLooseText and ParseLeadingInt. FindMembers fills many members in one
 * pass over an object.
 */
#include "ApiReply.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>

#include <json/reader.h>

#include "app/TextConvert.h"

bool ParseApiReply(const std::string& body, Json::Value& root) {
  Json::Reader reader;
  try {
    // The text read where it lies: the reader's own form of this call copies it first.
    return reader.parse(body.data(), body.data() + body.size(), root);
  } catch (const std::exception&) {
    return false;
  }
}

bool IsSuccessReply(const Json::Value& root) {
  if (!root.isObject()) return false;
  const Json::Value& ret = root["ret"];
  // Only integer kinds reach the comparison, so any other kind of ret, a missing one included, is
  // a failure.
  return ret.type() == Json::intValue || ret.type() == Json::uintValue ? ret == Json::Value(200) : false;
}

namespace {

// The member itself, read in place: a null object and a missing member give null; none when
// the value is neither an object nor null.
const Json::Value* FindMember(const Json::Value& object, const char* key) {
  // The shared null stands for every member of a null object, and nothing has to be built for it.
  if (object.isNull()) return &Json::Value::nullSingleton();
  if (!object.isObject()) return nullptr;
  // The const subscript looks up without inserting and gives the shared null for a missing key.
  return &object[key];
}

}  // namespace

bool ReadMember(const Json::Value& object, const char* key, Json::Value& member) {
  const Json::Value* found = FindMember(object, key);
  if (!found) return false;
  member = *found;
  return true;
}

bool ReadString(const Json::Value& object, const char* key, std::string& text) {
  const Json::Value* member = FindMember(object, key);
  if (!member || !member->isString()) return false;
  text = member->asString();
  return true;
}

bool ReadWideString(const Json::Value& object, const char* key, std::u16string& text) {
  std::string utf8;
  if (!ReadString(object, key, utf8)) return false;
  text = Utf8ToWide(utf8);
  return true;
}

bool ReadLooseText(const Json::Value& object, const char* key, std::string& text) {
  const Json::Value* member = FindMember(object, key);
  return member && ReadLooseText(*member, text);
}

bool ReadLooseText(const Json::Value& member, std::string& text) {
  if (member.isArray() || member.isObject()) return false;
  // A string is copied from where it lies into the caller's text, whose room is reused.
  const char* begin = nullptr;
  const char* end = nullptr;
  if (member.getString(&begin, &end)) {
    text.assign(begin, end);
    return true;
  }
  try {
    text = member.asString();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool ParseLeadingInt(const std::string& text, int& number) {
  const char* start = text.c_str();
  char* end = nullptr;
  // errno is cleared first, because strtol sets it only on overflow and a stale ERANGE would
  // reject valid text.
  errno = 0;
  long value = std::strtol(start, &end, 10);
  // The range check on long matters where long is 64 bits: "3000000000" parses there but exceeds
  // INT_MAX.
  if (end == start || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
  number = static_cast<int>(value);
  return true;
}

bool ReadLooseInt(const Json::Value& object, const char* key, int& number) {
  const Json::Value* member = FindMember(object, key);
  return member && ReadLooseInt(*member, number);
}

bool ReadLooseInt(const Json::Value& member, int& number) {
  // A JSON integer in range reads as its own decimal text would, without the text.
  if ((member.type() == Json::intValue || member.type() == Json::uintValue) && member.isInt()) {
    number = member.asInt();
    return true;
  }
  std::string text;
  return ReadLooseText(member, text) && ParseLeadingInt(text, number);
}

bool ReadJsonInt(const Json::Value& object, const char* key, int& number) {
  const Json::Value* member = FindMember(object, key);
  // asInt throws for text, lists and out-of-range numbers. Text and containers are refused here
  // first, and the remaining throws are caught below.
  if (!member || member->isString() || member->isArray() || member->isObject()) return false;
  try {
    number = member->asInt();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool ReadList(const Json::Value& object, const char* key, const Json::Value*& elements) {
  const Json::Value* member = FindMember(object, key);
  return member && ReadList(*member, elements);
}

bool ReadList(const Json::Value& member, const Json::Value*& elements) {
  // A static empty array gives callers something to iterate when there is no list, and it stays
  // valid for the whole run.
  static const Json::Value kNoElements(Json::arrayValue);
  // An empty object passes this check and yields no elements, just as null does.
  if (member.isObject() && !member.empty()) return false;
  elements = member.isArray() ? &member : &kNoElements;
  return true;
}

bool FindMembers(const Json::Value& object, const std::string_view* keys, const Json::Value** members,
                 std::size_t count) {
  // The slots are filled first, so they hold null even when the function returns false.
  for (std::size_t index = 0; index < count; ++index) members[index] = &Json::Value::nullSingleton();
  if (object.isNull()) return true;
  if (!object.isObject()) return false;
  for (auto member = object.begin(); member != object.end(); ++member) {
    const char* end = nullptr;
    // memberName with an end pointer gives the name's exact bounds, so a name holding a zero byte
    // still compares in full.
    const char* begin = member.memberName(&end);
    std::string_view name(begin, static_cast<std::size_t>(end - begin));
    for (std::size_t index = 0; index < count; ++index) {
      if (keys[index] == name) {
        members[index] = &*member;
        break;
      }
    }
  }
  return true;
}
