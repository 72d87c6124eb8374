/*
 * Checks how ApiQuery turns a service name and added pairs into query text, how PercentEncode
 * escapes values, how RedactUrl masks sign-in secrets in a logged address, and how CompareVersions
 * orders version strings. Every ApiQuery case compares Text() against one exact string. The order
 * of the added parameters in that string comes from the hash buckets that BucketOf reports, not
 * from the order in which they were added.
 */
#include <gtest/gtest.h>

#include <string>

#include "ApiQuery.h"
#include "VersionCompare.h"

namespace {

// The service parameter comes first, and the added keys follow in bucket order. In the sign-in
// case iphone (bucket 5) and adminid (8) come before uuid (12), code (13) and userfrom (15),
// although iphone and adminid were added second and fourth.
TEST(ApiQuery, ParametersGoOutInTheHashMapsBucketOrder) {
  struct Case {
    const char* name;
    const char* service;
    std::vector<std::pair<std::string, std::string>> added;  // in the order the request adds them
    const char* query;
  };
  const Case cases[] = {
      {"sign-in", "App.Jorvick.GamesLogin",
       {{"uuid", "1111111111"}, {"iphone", "13800000000"}, {"code", "1234"}, {"adminid", "171"}, {"userfrom", "1"}},
       "?service=App.Jorvick.GamesLogin&iphone=13800000000&adminid=171&uuid=1111111111&code=1234&userfrom=1"},
      {"sms code", "App.Jorvick.getcode", {{"mobile", "86:13800000000"}},
       "?service=App.Jorvick.getcode&mobile=86:13800000000"},
      {"server", "Jorvick.GetServerUserPass", {{"token", "345"}, {"cateid", "12"}},
       "?service=Jorvick.GetServerUserPass&token=345&cateid=12"},
      {"update", "Client.appupdate", {{"adminid", "171"}, {"userfrom", "2"}},
       "?service=Client.appupdate&adminid=171&userfrom=2"},
      {"catalogue", "Jorvick.GetData", {}, "?service=Jorvick.GetData"},
  };
  for (const Case& c : cases) {
    ApiQuery query(c.service);
    for (const auto& [key, value] : c.added) query.Add(key, value);
    EXPECT_EQ(query.Text(), c.query) << c.name;
  }
  // Pinning the buckets makes the expected strings above explicable. A change to the hash or the
  // bucket count shows up here as well as in the case texts.
  EXPECT_EQ(ApiQuery::BucketOf("iphone"), 5u);
  EXPECT_EQ(ApiQuery::BucketOf("adminid"), 8u);
  EXPECT_EQ(ApiQuery::BucketOf("uuid"), 12u);
  EXPECT_EQ(ApiQuery::BucketOf("code"), 13u);
  EXPECT_EQ(ApiQuery::BucketOf("userfrom"), 15u);
  EXPECT_EQ(ApiQuery::BucketOf("mobile"), 1u);
  EXPECT_EQ(ApiQuery::BucketOf("token"), 2u);
  EXPECT_EQ(ApiQuery::BucketOf("cateid"), 12u);
}

// uuid and cateid share bucket 12, and the later-added uuid comes out first, so keys inside one
// bucket come out in reverse order of addition.
TEST(ApiQuery, KeysOfOneBucketGoOutNewestFirst) {
  ApiQuery query("S");
  query.Add("cateid", "1");
  query.Add("uuid", "2");  // bucket 12 as well
  EXPECT_EQ(query.Text(), "?service=S&uuid=2&cateid=1");
}

TEST(ApiQuery, ValuesThatCouldChangeTheQueryAreEncoded) {
  struct Case {
    const char* value;
    const char* encoded;
  };
  // &, =, #, space, +, /, ? and % become %XX in uppercase hex, and multi-byte UTF-8 is escaped
  // byte by byte. Letters, digits, '-', '_', '.', '~' and ':' stay as they are, and an empty value
  // stays empty.
  const Case cases[] = {
      {"138&code=1", "138%26code%3D1"}, {"1#frag", "1%23frag"}, {"a b", "a%20b"},
      {"86:138", "86:138"},             {"A-z_0.9~", "A-z_0.9~"}, {"中", "%E4%B8%AD"},
      {"+/?%", "%2B%2F%3F%25"},        {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PercentEncode(c.value), c.encoded) << c.value;
  // Add applies the same encoding, so a value carrying &adminid=9 stays one mobile value and never
  // becomes a second adminid parameter.
  ApiQuery query("App.Jorvick.getcode");
  query.Add("mobile", "1&adminid=9");
  EXPECT_EQ(query.Text(), "?service=App.Jorvick.getcode&mobile=1%26adminid%3D9");
}

TEST(RedactUrl, SignInSecretsAreMaskedAndTheRestKept) {
  // Only the values of iphone, code and mobile become ***. The service name and the other
  // parameters pass through unchanged, and addresses without those parameters come back as given.
  EXPECT_EQ(RedactUrl("http://h/?service=App.Jorvick.GamesLogin&iphone=138&adminid=171&uuid=1111111111&code=1234&userfrom=1"),
            "http://h/?service=App.Jorvick.GamesLogin&iphone=***&adminid=171&uuid=1111111111&code=***&userfrom=1");
  EXPECT_EQ(RedactUrl("http://h/?service=App.Jorvick.getcode&mobile=86:138"),
            "http://h/?service=App.Jorvick.getcode&mobile=***");
  EXPECT_EQ(RedactUrl("http://h/icons/a.png"), "http://h/icons/a.png");
  EXPECT_EQ(RedactUrl("http://h/?service=Jorvick.GetData"), "http://h/?service=Jorvick.GetData");
  // Matching is by whole parameter name: zipcode is not code. A bare code with no '=' has no value
  // to mask, so the address comes back as given.
  EXPECT_EQ(RedactUrl("http://h/?zipcode=1&code"), "http://h/?zipcode=1&code");
}

TEST(CompareVersions, ComponentsCompareNumericallyAndMissingOnesCountAsZero) {
  struct Case {
    const char* local;
    const char* server;
    int order;
  };
  // Components compare as numbers, so 1.10 is newer than 1.9 and 2 is older than 10. A missing
  // component counts as zero, so 1.1 equals 1.1.0 and the empty string is older than 1.1. Leading
  // zeros do not matter, so 01.2 equals 1.2. A twenty-digit component still compares greater than
  // 1.
  const Case cases[] = {
      {"1.1", "1.10", -1}, {"1.10", "1.9", 1},   {"1.9", "1.10", -1}, {"1.1", "1.1", 0},
      {"1.1", "1.1.0", 0}, {"1.1.1", "1.1", 1},  {"", "1.1", -1},     {"01.2", "1.2", 0},
      {"1.a", "1.b", -1},  {"1.10a", "1.9", -1}, {"2", "10", -1},     {"99999999999999999999", "1", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersions(c.local, c.server), c.order) << c.local << " against " << c.server;
    // Each case is also run with the arguments swapped and must give the negated result, so the
    // ordering has to be antisymmetric.
    EXPECT_EQ(CompareVersions(c.server, c.local), -c.order) << c.server << " against " << c.local;
  }
}

}  // namespace
