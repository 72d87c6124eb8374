// The sign-in, SMS-code, server, update and avatar requests of the program's service clients,
// run in a program folder of their own against the backend stand-in as a separate process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backend_fixture.h"
#include "program_folder.h"

namespace {

using backend_test::BackendStandin;
using nlohmann::json;
using servicestest::ChildRun;
using servicestest::ProgramFolder;

// Fixture shared by the request tests: a running backend process that the child program talks to,
// and a program folder whose sys.ini the child reads and writes. Fault arranges the backend's next
// replies, Queries reads what the backend received, and Setting reads what the child stored.
class Requests : public ::testing::Test {
 protected:
  // Every test depends on the backend having started, so a failed start stops the test before any
  // child run.
  void SetUp() override { ASSERT_TRUE(backend_.Running()); }

  // Adds cmd=fault to the given fields and sends them over the backend's control channel. The
  // fields used in this file are service, kind, field, value, ms, bytes and count.
  void Fault(const json& fault) {
    json request = fault;
    request["cmd"] = "fault";
    ASSERT_TRUE(backend_.Control(request)["ok"].get<bool>()) << request.dump();
  }
  // The raw queries of the API hits so far, and forgets them.
  std::vector<std::string> Queries() {
    std::vector<std::string> queries;
    // clear=true empties the backend's hit list in the same call, so each call returns only the
    // hits since the previous one.
    json reply = backend_.Control({{"cmd", "hits"}, {"clear", true}});
    EXPECT_TRUE(reply["ok"].get<bool>()) << reply.dump();
    for (const json& hit : reply["hits"])
      queries.push_back(hit["query"].get<std::string>());
    return queries;
  }
  // key= is only found right after a newline, so a key on the file's first line reads as
  // <missing>. The +2 skips the newline and the '='. For "\ntoken=old\r\n" the value starts after
  // "token=" and stops at the \r, giving old. With no line end after the value, substr takes the
  // rest of the file.
  std::string Setting(const std::string& key) {
    std::string ini = testsupport::ReadFile(folder_ / "sys.ini");
    auto start = ini.find("\n" + key + "=");
    if (start == std::string::npos) return "<missing>";
    start += key.size() + 2;
    return ini.substr(start, ini.find_first_of("\r\n", start) - start);
  }
  // A single event compares as that object and several compare as a JSON array, so an unexpected
  // extra event makes the equality fail.
  static json Event(const ChildRun& run) { return run.events.size() == 1 ? run.events[0] : json(run.events); }

  BackendStandin backend_;
  ProgramFolder folder_;
};

// A successful sign-in stores the reply's token, user id and expiry, and takes username from the
// typed number.
TEST_F(Requests, SignInStoresEveryKeyAndLogsNoSecret) {
  folder_.WriteSettings({"username=", "token=old", "userid=1"});
  ChildRun run = folder_.Run({"login", "13800138000", "0000"}, 1, backend_.BaseUrl());
  EXPECT_EQ(Event(run), json({{"event", "login"}, {"code", 200}, {"message", ""}}));
  // Exactly one API hit is made, with its parameters in the bucket order that ApiQuery fixes.
  EXPECT_EQ(Queries(), std::vector<std::string>{"service=App.Jorvick.GamesLogin&iphone=13800138000&adminid=171&uuid="
                                                "1111111111&code=0000&userfrom=1"});
  EXPECT_EQ(Setting("token"), "demo-jwt-4c1d2e");
  EXPECT_EQ(Setting("userid"), "10086");
  EXPECT_EQ(Setting("dqtime"), "2027-12-31 23:59:59");
  EXPECT_EQ(Setting("username"), "13800138000");
  EXPECT_TRUE(run.state["loggedIn"].get<bool>());
  EXPECT_EQ(run.state["webLinks"][6], backend_.BaseUrl() + "web/vbuy.html?uid=");
  // The request address reaches standard error only in redacted form. The loop below checks that
  // the token, the phone number and the unmasked code appear nowhere in it.
  EXPECT_NE(run.errors.find("iphone=***&adminid=171&uuid=1111111111&code=***&userfrom=1"), std::string::npos)
      << run.errors;
  for (const char* secret : {"demo-jwt", "13800138000", "code=0000"})
    EXPECT_EQ(run.errors.find(secret), std::string::npos) << secret << " logged:\n" << run.errors;
}

TEST_F(Requests, ASignInReplyThatFailsStoresNothing) {
  struct Case {
    const char* name;
    json fault;
    const char* message;
  };
  // Each fault applies to one sign-in (count 1), and every failure kind leaves the three stored
  // settings unchanged and the state logged out. The message tells the cases apart: transport
  // failures and unparsable or mistyped replies have their own texts. A ret that is not the
  // integer 200 passes on the reply's msg, which is empty here.
  const Case cases[] = {
      {"HTTP 500", {{"kind", "status"}}, "登录失败，请检查网络"},
      {"empty body", {{"kind", "empty-body"}}, "登录失败，请检查网络"},
      {"no JSON", {{"kind", "not-json"}}, "登录失败,解析数据失败"},
      {"ret as text", {{"kind", "ret-string"}}, ""},
      {"id a number", {{"kind", "wrong-type"}, {"field", "data.id"}}, "登录失败,解析数据失败"},
      {"last link missing", {{"kind", "missing-field"}, {"field", "data.websoft.webyoux"}}, "登录失败,解析数据失败"},
      {"refused", {{"kind", "set"}, {"field", "ret"}, {"value", 500}}, ""},
  };
  for (const Case& c : cases) {
    json fault = c.fault;
    fault["service"] = "App.Jorvick.GamesLogin";
    fault["count"] = 1;
    Fault(fault);
    // The settings are rewritten every round, so one case's outcome cannot carry into the next
    // case's checks.
    folder_.WriteSettings({"token=old", "userid=1", "dqtime=then"});
    ChildRun run = folder_.Run({"login", "138", "1"}, 1, backend_.BaseUrl());
    EXPECT_EQ(Event(run), json({{"event", "login"}, {"code", -1}, {"message", c.message}})) << c.name;
    EXPECT_EQ(Setting("token"), "old") << c.name;
    EXPECT_EQ(Setting("userid"), "1") << c.name;
    EXPECT_EQ(Setting("dqtime"), "then") << c.name;
    EXPECT_FALSE(run.state["loggedIn"].get<bool>()) << c.name;
  }
}

TEST_F(Requests, ARefusalPassesTheServicesMessageOn) {
  // msg and ret are both set on the sign-in service, so the refusing reply carries the custom msg,
  // and the child reports that text as its message.
  Fault({{"service", "App.Jorvick.GamesLogin"}, {"kind", "set"}, {"field", "msg"}, {"value", "验证码错误"}});
  Fault({{"service", "App.Jorvick.GamesLogin"}, {"kind", "set"}, {"field", "ret"}, {"value", 500}});
  ChildRun run = folder_.Run({"login", "138", "1"}, 1, backend_.BaseUrl());
  EXPECT_EQ(Event(run), json({{"event", "login"}, {"code", -1}, {"message", "验证码错误"}}));
}

TEST_F(Requests, TypedCharactersCannotAddParameters) {
  // The typed number and code are percent-encoded, so &, # and space stay inside their own values
  // and add no parameters.
  folder_.Run({"login", "138&code=1#x", "9 9"}, 1, backend_.BaseUrl());
  EXPECT_EQ(Queries(), std::vector<std::string>{"service=App.Jorvick.GamesLogin&iphone=138%26code%3D1%23x&adminid=171&"
                                                "uuid=1111111111&code=9%209&userfrom=1"});
}

TEST_F(Requests, TheCodeRequestStoresTheNumberAndReportsNothing) {
  // The code request ends with exit code 0 and no event. It still saves the number as username and
  // logs mobile masked.
  ChildRun run = folder_.Run({"code", "86:13800138000"}, 0, backend_.BaseUrl());
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_TRUE(run.events.empty());
  EXPECT_EQ(Queries(), std::vector<std::string>{"service=App.Jorvick.getcode&mobile=86:13800138000"});
  EXPECT_EQ(Setting("username"), "86:13800138000");
  EXPECT_NE(run.errors.find("mobile=***"), std::string::npos) << run.errors;
}

TEST_F(Requests, TheServerLookupStoresAllThreeOrNothing) {
  // The stored userid 345 is sent as the token parameter, and the region argument is sent as
  // cateid.
  folder_.WriteSettings({"userid=345"});
  ChildRun run = folder_.Run({"server", "901"}, 1, backend_.BaseUrl());
  EXPECT_EQ(Event(run), json({{"event", "server"}, {"code", 0}, {"message", ""}}));
  EXPECT_EQ(Queries(), std::vector<std::string>{"service=Jorvick.GetServerUserPass&token=345&cateid=901"});
  EXPECT_EQ(run.state["server"][0], "127.0.0.1");
  EXPECT_FALSE(run.state["server"][1].get<std::string>().empty());
  EXPECT_FALSE(run.state["server"][2].get<std::string>().empty());

  struct Case {
    const char* name;
    json fault;
    const char* region;
    const char* message;
  };
  // Every failure leaves all three fields empty. The message separates parse failures, a transport
  // failure and a region the backend does not know, while a reply that is not JSON gives an empty
  // message.
  const Case cases[] = {
      {"port a number", {{"kind", "wrong-type"}, {"field", "data.port"}}, "901", "数据解析失败"},
      {"id missing", {{"kind", "missing-field"}, {"field", "data.id"}}, "901", "数据解析失败"},
      {"no JSON", {{"kind", "not-json"}}, "901", ""},
      {"HTTP 500", {{"kind", "status"}}, "901", "网络错误"},
      {"unknown region", json::object(), "777", "线路不存在"},
  };
  for (const Case& c : cases) {
    // The unknown-region case needs no fault, because the backend itself refuses region 777.
    if (!c.fault.empty()) {
      json fault = c.fault;
      fault["service"] = "Jorvick.GetServerUserPass";
      fault["count"] = 1;
      Fault(fault);
    }
    run = folder_.Run({"server", c.region}, 1, backend_.BaseUrl());
    EXPECT_EQ(Event(run), json({{"event", "server"}, {"code", -1}, {"message", c.message}})) << c.name;
    EXPECT_EQ(run.state["server"], json({"", "", ""})) << c.name;
  }
}

TEST_F(Requests, TheUpdateCheckComparesVersionsByTheirNumbers) {
  struct Case {
    const char* name;
    const char* local;
    std::vector<json> faults;
    json expected;  // code, message, force; the address is checked apart
  };
  auto set = [](const char* field, json value) {
    return json{{"kind", "set"}, {"field", field}, {"value", value}};
  };
  // Each case clears earlier faults and then sets only the reply fields it needs, so faults do not
  // pile up across cases. The update comparison is numeric: 1.9 against 1.10 offers an update, and
  // 1.1 against 1.1.0 does not. appforce must be a text: "1" forces, a non-number text does not,
  // and a JSON number fails parsing.
  const Case cases[] = {
      {"same version", "1.1", {}, {0, "没有数据", 0}},
      {"newer by number", "1.9", {set("data.appversion", "1.10"), set("data.appmsg", "有新版本")}, {1, "有新版本", 0}},
      {"older by number", "1.10", {set("data.appversion", "1.9")}, {0, "没有数据", 0}},
      {"one more component", "1.1", {set("data.appversion", "1.1.0")}, {0, "没有数据", 0}},
      {"forced", "1.0", {set("data.appforce", "1")}, {1, "已是最新版本", 1}},
      {"force no number", "1.0", {set("data.appforce", "yes")}, {1, "已是最新版本", 0}},
      {"force a JSON number", "1.0", {{{"kind", "wrong-type"}, {"field", "data.appforce"}}}, {-1, "解析失败", 0}},
      {"no JSON", "1.1", {{{"kind", "not-json"}}}, {-1, "解析失败", 0}},
      {"ret not 200", "1.1", {set("ret", 500)}, {-1, "解析失败", 0}},
      {"HTTP 500", "1.1", {{{"kind", "status"}}}, {-1, "网络错误", 0}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(backend_.Control({{"cmd", "clear-faults"}})["ok"].get<bool>());
    for (json fault : c.faults) {
      fault["service"] = "Client.appupdate";
      Fault(fault);
    }
    folder_.WriteSettings({std::string("softversion=") + c.local});
    ChildRun run = folder_.Run({"update"}, 1, backend_.BaseUrl());
    ASSERT_EQ(run.events.size(), 1u) << c.name << run.errors;
    const json& event = run.events[0];
    EXPECT_EQ(json({event["code"], event["message"], event["force"]}), c.expected) << c.name;
    // Code 1 means an update is offered, and only then may the download address be non-empty.
    EXPECT_EQ(event["url"].get<std::string>().empty(), c.expected[0] != 1) << c.name;
  }
  // The hits were not cleared during the loop, so this list holds every case's request, and only
  // the first is checked for its parameters.
  EXPECT_EQ(Queries().front(), "service=Client.appupdate&adminid=171&userfrom=2");
}

TEST_F(Requests, AStalledReplyEndsAtTheLowSpeedLimit) {
  struct Case {
    const char* service;
    std::vector<std::string> arguments;
    const char* event;
    const char* message;
  };
  // Each service is checked with its own transport-failure message.
  const Case cases[] = {
      {"App.Jorvick.GamesLogin", {"login", "138", "1"}, "login", "登录失败，请检查网络"},
      {"Jorvick.GetServerUserPass", {"server", "901"}, "server", "网络错误"},
  };
  // The short limits live in a separate folder, so the fixture's folder keeps its own settings.
  ProgramFolder impatient({"LowSpeedTimeSeconds=1", "ConnectTimeoutSeconds=1"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    // The 8-second hold is well past both 1-second limits, so the request must give up long before
    // the backend answers.
    Fault({{"service", c.service}, {"kind", "delay"}, {"ms", 8000}, {"count", 1}});
    ChildRun run = impatient.Run(c.arguments, 1, backend_.BaseUrl());
    EXPECT_EQ(Event(run), json({{"event", c.event}, {"code", -1}, {"message", c.message}}));
  }
}

// Each limit alone ends the request: the others are set out of its way.
TEST_F(Requests, AReplyTooSlowOrTooLargeFailsAsOneWithoutReply) {
  struct Case {
    const char* name;
    std::vector<std::string> limits;
    json fault;
    const char* reason;  // as logged
  };
  const json drip = {{"kind", "drip"}, {"ms", 200}};
  // With a 2-second overall deadline, the drip ends as Operation timed out. With the deadline far
  // off, a 1-second low-speed window ends it as Operation too slow. The size cap is 16 << 20 =
  // 16777216 bytes, so a gzip body inflating to 64 << 20 and a declared length one byte over the
  // cap are both refused. Every case logs "no reply: " with its reason and reports the same
  // network failure.
  const Case cases[] = {
      {"dripping past the deadline", {"ApiTimeoutSeconds=2", "LowSpeedTimeSeconds=600"}, drip, "Operation timed out"},
      {"dripping under the default floor", {"ApiTimeoutSeconds=600", "LowSpeedTimeSeconds=1"}, drip,
       "Operation too slow"},
      {"a gzip body decoding past 16 MiB", {"ApiTimeoutSeconds=600"}, {{"kind", "huge-gzip"}, {"bytes", 64 << 20}},
       "reply larger than 16777216 bytes"},
      {"a length declared past 16 MiB", {"ApiTimeoutSeconds=2"},
       {{"kind", "declared-length"}, {"bytes", (16 << 20) + 1}}, "reply larger than 16777216 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFolder folder(c.limits);
    json fault = c.fault;
    fault["service"] = "App.Jorvick.GamesLogin";
    fault["count"] = 1;
    Fault(fault);
    ChildRun run = folder.Run({"login", "138", "1"}, 1, backend_.BaseUrl());
    EXPECT_EQ(Event(run), json({{"event", "login"}, {"code", -1}, {"message", "登录失败，请检查网络"}}));
    EXPECT_NE(run.errors.find(std::string("no reply: ") + c.reason), std::string::npos) << run.errors;
  }
}

TEST_F(Requests, TheAvatarIsKeptAndLoadedFromHttpAddressesOnly) {
  // Without a games folder in the program folder, nothing is saved and the event reports image
  // false.
  folder_.WriteSettings({"wx_logo=" + backend_.BaseUrl() + "avatar/wxlogo.png"});
  ChildRun run = folder_.Run({"avatar"}, 1, backend_.BaseUrl());
  EXPECT_EQ(Event(run), json({{"event", "avatar"}, {"code", 0}, {"image", false}})) << "no folder games yet";
  EXPECT_FALSE(std::filesystem::exists(folder_ / "games/wxlogo.png"));

  std::filesystem::create_directory(folder_ / "games");
  run = folder_.Run({"avatar"}, 1, backend_.BaseUrl());
  ASSERT_EQ(run.events.size(), 1u) << run.errors;
  EXPECT_TRUE(run.events[0]["image"].get<bool>());
  EXPECT_TRUE(std::filesystem::exists(folder_ / "games/wxlogo.png"));

  std::string secret = folder_ / "secret.png";
  std::filesystem::copy_file(folder_ / "games/wxlogo.png", secret);
  for (const std::string& address : {backend_.BaseUrl() + "avatar/none.png", "file://" + secret}) {
    std::filesystem::remove(folder_ / "games/wxlogo.png");
    folder_.WriteSettings({"wx_logo=" + address});
    run = folder_.Run({"avatar"}, 0, backend_.BaseUrl());
    EXPECT_EQ(run.exitCode, 0) << address << run.errors;
    EXPECT_TRUE(run.events.empty()) << address;
    EXPECT_FALSE(std::filesystem::exists(folder_ / "games/wxlogo.png")) << address;
  }
  folder_.WriteSettings({"wx_logo="});
  // This call clears earlier hits, so the next Queries call sees only this run, in which an empty
  // wx_logo makes no request at all.
  Queries();
  run = folder_.Run({"avatar"}, 0, backend_.BaseUrl());
  EXPECT_TRUE(Queries().empty());
}

TEST(RequestsOverTls, TrustOnlyTheGivenAuthority) {
  // The child trusts only the authority file named in PARVO_API_CA_FILE. The backend's own
  // authority lets the sign-in succeed, and a newly made unrelated authority makes it fail as a
  // network failure.
  BackendStandin backend(backend_test::kWithTls);
  ASSERT_TRUE(backend.Running());
  ProgramFolder folder;
  ChildRun run = folder.Run({"login", "138", "1"}, 1, backend.HttpsBaseUrl(), {"PARVO_API_CA_FILE=" + backend.CaFile()});
  EXPECT_EQ(run.events, std::vector<json>{json({{"event", "login"}, {"code", 200}, {"message", ""}})}) << run.errors;

  testsupport::TempFolder other("parvo-other-authority");
  ASSERT_TRUE(backend_test::MakeTestAuthority(other.Path()));
  run = folder.Run({"login", "138", "1"}, 1, backend.HttpsBaseUrl(), {"PARVO_API_CA_FILE=" + (other / "ca.pem")});
  EXPECT_EQ(run.events, std::vector<json>{json({{"event", "login"}, {"code", -1}, {"message", "登录失败，请检查网络"}})});
}

}  // namespace
