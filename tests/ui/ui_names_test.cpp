#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UiNames.h"
#include "soui/SNamedID.h"

namespace {

std::vector<std::u16string> TableNames() {
  std::vector<std::u16string> names;
  for (const auto& entry : UiNamedIds) names.emplace_back(entry.strName);
  return names;
}

TEST(UiNamedIds, HoldsItsFortyNineEntriesSortedByUtf16CodeUnit) {
  std::vector<std::u16string> names = TableNames();
  ASSERT_EQ(names.size(), 49u);
  // std::u16string compares by code unit: the kit's ordinal order.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::set<std::u16string>(names.begin(), names.end()).size(), names.size());
  EXPECT_EQ(names.front(), u"Download");
  EXPECT_EQ(names.back(), u"wode_radio");
  auto at = [&](const std::u16string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  EXPECT_LT(at(u"Upload"), at(u"_name_start"));  // capitals before "_"
  EXPECT_LT(at(u"_name_start"), at(u"all_edit"));  // "_" before small letters
  EXPECT_LT(at(u"btnSwitch"), at(u"btn_close"));

  // "_name_start" 65535, "gif_test" 1000 and the others 65536 to 65582, each once.
  std::set<int> ids;
  for (const auto& entry : UiNamedIds) {
    std::u16string name = entry.strName;
    if (name == u"_name_start") EXPECT_EQ(entry.value, 65535);
    else if (name == u"gif_test") EXPECT_EQ(entry.value, 1000);
    else EXPECT_TRUE(entry.value >= 65536 && entry.value <= 65582) << entry.value;
    ids.insert(entry.value);
    // The field is 52 characters, zero-padded after the name.
    for (size_t i = name.size(); i < 52; ++i) EXPECT_EQ(entry.strName[i], u'\0');
  }
  EXPECT_EQ(ids.size(), 49u);
}

TEST(UiNamedIds, TheKitResolvesTheLayoutsNamesThroughIt) {
  SOUI::SNamedID named;
  named.Init(UiNamedIds, kUiNamedIdCount, TRUE);
  struct Case {
    const char16_t* name;
    int id;
  };
  for (const Case& c : {Case{u"Download", 65558}, Case{u"wode_radio", 65539}, Case{u"gif_test", 1000},
                        Case{u"btnSwitch", 65579}, Case{u"btn_close", 65536}, Case{u"msgicon", 65574},
                        Case{u"con", 65555}, Case{u"download", 0}, Case{u"", 0}}) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    EXPECT_EQ(named.NameToID(c.name), c.id);
  }
}

TEST(UiWidgetNames, PointsAtTheNamesOfTheTableInItsOrder) {
  const auto* pointers = reinterpret_cast<const LPCWSTR*>(&UiWidgetNames);
  ASSERT_EQ(sizeof UiWidgetNames, kUiNamedIdCount * sizeof(LPCWSTR));
  for (int i = 0; i < kUiNamedIdCount; ++i) EXPECT_EQ(pointers[i], UiNamedIds[i].strName) << i;
  EXPECT_EQ(std::u16string(UiWidgetNames.btnSwitch), u"btnSwitch");
}

TEST(UiResourceNames, NamesEverySkinResourceAsTypeColonName) {
  const auto* pointers = reinterpret_cast<const LPCWSTR*>(&UiResourceNames);
  size_t count = sizeof UiResourceNames / sizeof(LPCWSTR);
  EXPECT_EQ(count, 1u + 10 + 3 + 48 + 1 + 1 + 2);
  EXPECT_EQ(std::u16string(pointers[0]), u"UIDEF:XML_INIT");
  EXPECT_EQ(std::u16string(pointers[count - 1]), u"SMENU:menu_game");
  EXPECT_EQ(std::u16string(UiResourceNames.LAYOUT.XML_MAINWND), u"LAYOUT:XML_MAINWND");
  EXPECT_EQ(std::u16string(UiResourceNames.LAYOUT.xml_messagebox), u"LAYOUT:xml_messagebox");
  EXPECT_EQ(std::u16string(UiResourceNames.IMG._2133), u"IMG:2133");
  EXPECT_EQ(std::u16string(UiResourceNames.values.skin), u"values:skin");
  for (size_t i = 0; i < count; ++i) EXPECT_NE(std::u16string(pointers[i]).find(u':'), std::u16string::npos) << i;
}

}  // namespace
