/*
 * Checks the helpers that read the service's JSON replies. ParseApiReply turns text into a
 * Json::Value, IsSuccessReply judges the ret field, and the Read functions, ReadList and
 * FindMembers pull typed members out of an object. Parsed is the common way in for the other
 * tests: it flags a test failure when the text does not parse and still returns the root, so later
 * checks always have a value to work on.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>

#include "ApiReply.h"

namespace {

// The root is returned even after a failed parse, once the EXPECT has recorded it, so callers can
// go on without checking again.
Json::Value Parsed(const std::string& text) {
  Json::Value root;
  EXPECT_TRUE(ParseApiReply(text, root)) << text;
  return root;
}

// Only a JSON integer 200 under ret counts as success. The string "200", the float 200.0, any
// other number, a missing ret and a non-object root all fail.
TEST(ApiReply, SuccessIsExactlyTheInteger200) {
  EXPECT_TRUE(IsSuccessReply(Parsed(R"({"ret":200})")));
  EXPECT_FALSE(IsSuccessReply(Parsed(R"({"ret":"200"})")));
  EXPECT_FALSE(IsSuccessReply(Parsed(R"({"ret":200.0})")));
  EXPECT_FALSE(IsSuccessReply(Parsed(R"({"ret":201})")));
  EXPECT_FALSE(IsSuccessReply(Parsed(R"({})")));
  EXPECT_FALSE(IsSuccessReply(Parsed(R"([200])")));
  Json::Value root;
  // Empty text and an HTML error page fail to parse. A leading // comment is accepted, so the
  // parser tolerates comments.
  EXPECT_FALSE(ParseApiReply("", root));
  EXPECT_FALSE(ParseApiReply("<html>error</html>", root));
  EXPECT_TRUE(ParseApiReply("// tolerant\n{\"ret\":200}", root));
}

TEST(ApiReply, TypedReadsAsTheRequestsMakeThem) {
  Json::Value object = Parsed(R"({"s":"12abc","n":12.5,"b":true,"z":null,"a":[1],"o":{"x":1},"big":3000000000,
                                  "neg":" -7","none":"x7","i":7})");
  struct Case {
    const char* key;
    bool strictOk;
    std::string loose;  // "!" when the loose text read fails
    int looseInt;       // INT32_MIN when it fails
    int jsonInt;        // INT32_MIN when it fails
  };
  constexpr int kFails = INT32_MIN;
  // ReadString succeeds only on JSON strings. ReadLooseText renders numbers and bools as text and
  // null or missing as empty, but fails on arrays and objects. ReadLooseInt parses leading digits
  // of a string, so "12abc" gives 12 and " -7" gives -7, while "x7" fails; it truncates 12.5 to 12
  // and fails on bool, null and missing. ReadJsonInt takes JSON numbers and true as 1, null and
  // missing as 0, and refuses strings. 3000000000 fails both int reads because it exceeds int.
  const Case cases[] = {
      {"s", true, "12abc", 12, kFails},   {"n", false, "12.5", 12, 12},      {"b", false, "true", kFails, 1},
      {"z", false, "", kFails, 0},        {"missing", false, "", kFails, 0}, {"a", false, "!", kFails, kFails},
      {"o", false, "!", kFails, kFails},  {"big", false, "3000000000", kFails, kFails},
      {"neg", true, " -7", -7, kFails},   {"none", true, "x7", kFails, kFails}, {"i", false, "7", 7, 7},
  };
  for (const Case& c : cases) {
    std::string text;
    // text and number are not reset between reads, so each read's success flag, not the leftover
    // value, decides what is compared.
    EXPECT_EQ(ReadString(object, c.key, text), c.strictOk) << c.key;
    bool looseOk = ReadLooseText(object, c.key, text);
    EXPECT_EQ(looseOk ? text : "!", c.loose) << c.key;
    int number = 0;
    bool intOk = ReadLooseInt(object, c.key, number);
    EXPECT_EQ(intOk ? number : kFails, c.looseInt) << c.key;
    intOk = ReadJsonInt(object, c.key, number);
    EXPECT_EQ(intOk ? number : kFails, c.jsonInt) << c.key;
  }
}

// ReadList hands out the array's elements and refuses an object that has members. An empty object,
// a scalar or a missing key succeeds and points at an empty list, never at null.
TEST(ApiReply, ListsGiveTheirElementsAndRefuseObjectsWithMembers) {
  Json::Value object = Parsed(R"({"arr":[{"id":1},{"id":2}],"obj":{"a":1},"empty":{},"text":"x","num":3})");
  const Json::Value* elements = nullptr;
  ASSERT_TRUE(ReadList(object, "arr", elements));
  EXPECT_EQ(elements->size(), 2u);
  EXPECT_EQ((*elements)[1]["id"].asInt(), 2);
  EXPECT_FALSE(ReadList(object, "obj", elements));
  for (const char* none : {"empty", "text", "num", "missing"}) {
    elements = nullptr;
    ASSERT_TRUE(ReadList(object, none, elements)) << none;
    ASSERT_NE(elements, nullptr) << none;
    EXPECT_EQ(elements->size(), 0u) << none;
  }
}

TEST(ApiReply, MembersFoundInOneWalkAreTheMembersOfThoseNames) {
  constexpr std::string_view kKeys[] = {"id", "ids", "name", "i"};
  struct Case {
    const char* name;
    const char* object;
    bool found;
    const char* members[4];  // each member's JSON text, "null" also for a missing member
  };
  // FindMembers fills one pointer per name, in kKeys order, in a single walk. Names must match
  // exactly, so idsx and idx count as neither ids nor id. A name given twice yields its last
  // value, and an absent name gets a null value rather than a null pointer. A null root counts as
  // an empty object, while arrays, strings and numbers are refused.
  const Case cases[] = {
      {"all there, in another order", R"({"name":"n","i":1,"ids":[2],"id":3})", true, {"3", "[2]", "\"n\"", "1"}},
      {"names that are prefixes of others", R"({"idsx":1,"idx":2,"d":3,"ids":4})", true, {"null", "4", "null", "null"}},
      {"the last of a name twice", R"({"id":1,"id":2})", true, {"2", "null", "null", "null"}},
      {"none of them", R"({"other":1})", true, {"null", "null", "null", "null"}},
      {"an empty object", "{}", true, {"null", "null", "null", "null"}},
      {"null", "null", true, {"null", "null", "null", "null"}},
      {"an array", "[1]", false, {}},
      {"a text", R"("id")", false, {}},
      {"a number", "3", false, {}},
  };
  for (const Case& c : cases) {
    Json::Value object = Parsed(c.object);
    // Zero-initialised, so a pointer that FindMembers left unset trips the ASSERT_NE below.
    const Json::Value* members[std::size(kKeys)] = {};
    ASSERT_EQ(FindMembers(object, kKeys, members), c.found) << c.name;
    if (!c.found) continue;
    for (size_t index = 0; index < std::size(kKeys); ++index) {
      ASSERT_NE(members[index], nullptr) << c.name << " " << kKeys[index];
      // The comparison is between JSON values, so the "null" text matches the null value that
      // FindMembers points at for a missing member.
      EXPECT_EQ(*members[index], Parsed(c.members[index])) << c.name << " " << kKeys[index];
    }
  }
}

}  // namespace
