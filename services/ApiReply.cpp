#include "ApiReply.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>

#include <json/reader.h>

#include "TextConvert.h"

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
  return ret.type() == Json::intValue || ret.type() == Json::uintValue ? ret == Json::Value(200) : false;
}

namespace {

// The member itself, read in place: a null object and a missing member give null; none when
// the value is neither an object nor null.
const Json::Value* FindMember(const Json::Value& object, const char* key) {
  if (object.isNull()) return &Json::Value::nullSingleton();
  if (!object.isObject()) return nullptr;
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
  if (!member || member->isArray() || member->isObject()) return false;
  try {
    text = member->asString();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool ParseLeadingInt(const std::string& text, int& number) {
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(start, &end, 10);
  if (end == start || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
  number = static_cast<int>(value);
  return true;
}

bool ReadLooseInt(const Json::Value& object, const char* key, int& number) {
  // A JSON integer in range reads as its own decimal text would, without the text.
  const Json::Value* member = FindMember(object, key);
  if (member && (member->type() == Json::intValue || member->type() == Json::uintValue) && member->isInt()) {
    number = member->asInt();
    return true;
  }
  std::string text;
  return ReadLooseText(object, key, text) && ParseLeadingInt(text, number);
}

bool ReadJsonInt(const Json::Value& object, const char* key, int& number) {
  const Json::Value* member = FindMember(object, key);
  if (!member || member->isString() || member->isArray() || member->isObject()) return false;
  try {
    number = member->asInt();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool ReadList(const Json::Value& object, const char* key, const Json::Value*& elements) {
  static const Json::Value kNoElements(Json::arrayValue);
  const Json::Value* member = FindMember(object, key);
  if (!member) return false;
  if (member->isObject() && !member->empty()) return false;
  elements = member->isArray() ? member : &kNoElements;
  return true;
}
