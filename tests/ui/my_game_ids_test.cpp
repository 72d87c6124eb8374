// The user's game list "id|id|...": adding keeps one piece per id text, removing drops every
// piece whose leading number is the id.

#include <string>

#include <gtest/gtest.h>

#include "MyGameIds.h"

namespace {

// One row of a table: the list text given, the id used, and the list text expected back.
struct Case {
  const char* name;
  const char* ids;
  int id;
  const char* result;
};

// Adding appends the id after the kept pieces and drops empty ones: "|3||5|" with 7 keeps "3" and
// "5", then adds "7", giving "3|5|7".
const Case kAdded[] = {
    {"ToAnEmptyList", "", 7, "7"},
    {"AtTheEnd", "3|5", 7, "3|5|7"},
    {"AlreadyThereStaysOnce", "3|7|5", 7, "3|7|5"},
    {"EmptyPiecesGo", "|3||5|", 7, "3|5|7"},
    {"APieceWithTheIdAndMoreIsAnotherText", "7x|07", 7, "7x|07|7"},
};

// Removal compares each piece's leading number, so "7x" and "07" both read as 7 and go, while
// "abc" reads as 0.
const Case kRemoved[] = {
    {"TheOnlyOne", "7", 7, ""},
    {"FromTheMiddle", "3|7|5", 7, "3|5"},
    {"EveryPieceOfTheId", "7|3|7", 7, "3"},
    {"ByItsLeadingNumber", "7x|07|3", 7, "3"},
    {"ATextWithoutNumberReadsAsZeroAndStays", "abc|3", 7, "abc|3"},
    {"ATextWithoutNumberGoesWithIdZero", "abc|3", 0, "3"},
    {"MissingIdChangesNothing", "3|5", 7, "3|5"},
};

class AddedId : public ::testing::TestWithParam<Case> {};
class RemovedId : public ::testing::TestWithParam<Case> {};

TEST_P(AddedId, Result) { EXPECT_EQ(WithGameId(GetParam().ids, GetParam().id), GetParam().result); }
TEST_P(RemovedId, Result) { EXPECT_EQ(WithoutGameId(GetParam().ids, GetParam().id), GetParam().result); }

// Each case's name becomes its test's name, so names in a table must differ and stay valid
// test-name characters.
auto CaseName = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(MyGameIds, AddedId, ::testing::ValuesIn(kAdded), CaseName);
INSTANTIATE_TEST_SUITE_P(MyGameIds, RemovedId, ::testing::ValuesIn(kRemoved), CaseName);

}  // namespace
