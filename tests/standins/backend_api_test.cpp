// The backend stand-in's HTTP side as a client sees it: run as its own process, asked with
// Debian's curl, the game list deciphered with the program folder's aes.dll.
#include <dlfcn.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend_test_base.h"

namespace {

using backend_test::BackendStandin;
using backend_test::Fetch;
using nlohmann::json;

// The eight signature bytes; they are compared by count, which leaves out the literal's
// terminating zero.
const char kPngSignature[] = "\x89PNG\r\n\x1a\n";

// What RasDecrypt of the program folder's aes.dll makes of `cipher`; "<none>" when no text.
std::string Decipher(const std::string& cipher) {
  // Loaded once per process and never closed; if the first load fails, every later call reports
  // "<no aes.dll>".
  static void* library = dlopen((std::string(PARVO_DIST_DIR) + "/aes.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return "<no aes.dll>";
  auto decrypt = reinterpret_cast<int (*)(const char*, int, char**)>(dlsym(library, "RasDecrypt"));
  char* out = nullptr;
  // The return code is ignored: only a set out pointer gives text, and that text is copied before
  // the library's next call can reuse it.
  if (decrypt) decrypt(cipher.data(), static_cast<int>(cipher.size()), &out);
  return out ? std::string(out) : "<none>";
}

class BackendApiTest : public backend_test::BackendTest {
 protected:
  // The query is appended to BaseUrl as it is, so it is either "?service=..." or a relative path
  // such as "icons/x.png".
  backend_test::Fetched Get(const std::string& query, const std::vector<std::string>& curlOptions = {}) {
    return Fetch(backend_.BaseUrl() + query, curlOptions);
  }
  json GetJson(const std::string& query) {
    const auto fetched = Get(query);
    EXPECT_EQ(fetched.status, 200);
    // Parsed without exceptions: a body that isn't JSON gives a discarded value, so later checks
    // fail instead of throwing.
    return json::parse(fetched.body, nullptr, false);
  }
  // gamelis holds cipher text; it is deciphered with the program folder's aes.dll and then parsed.
  json GameList(const json& reply) { return json::parse(Decipher(reply["data"]["gamelis"].get<std::string>()), nullptr, false); }
};

// True for an empty key list; false when any key is missing or isn't a string.
bool AllStrings(const json& object, const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    if (!object.contains(key) || !object[key].is_string()) return false;
  }
  return true;
}

// Every query the client sends, in its wire form, and what the reply's data must hold.
TEST_F(BackendApiTest, EachServiceAnswersWithTheShapeTheClientReads) {
  struct Case {
    const char* name;
    std::string query;
    std::function<bool(const json& data)> shape;
  } cases[] = {
      {"sign-in", "?service=App.Jorvick.GamesLogin&iphone=13800138000&adminid=171&uuid=1111111111&code=0000&userfrom=1",
       [](const json& data) {
         return AllStrings(data, {"jwt", "id", "expiretime"}) &&
                AllStrings(data["websoft"], {"webhome", "webbuy", "vwebbuy", "webpclink", "webkflink", "webwx", "webyoux"});
       }},
      {"sms code", "?service=App.Jorvick.getcode&mobile=86:13800138000", [](const json& data) { return data.is_object(); }},
      {"server", "?service=Jorvick.GetServerUserPass&token=10086&cateid=901",
       [](const json& data) {
         // The whole of data must match, with the port as a string.
         return data == json{{"server", "127.0.0.1"}, {"port", "10443"}, {"id", "local-01"}};
       }},
      {"update", "?service=Client.appupdate&adminid=171&userfrom=2",
       [](const json& data) {
         return AllStrings(data, {"appversion", "appforce", "appdownload", "appmsg"}) && data["appversion"] == "1.1";
       }},
      {"catalogue", "?service=Jorvick.GetData",
       [](const json& data) {
         // Six categories and at least one code entry with an integer code.
         return data["cate"].is_array() && data["cate"].size() == 6 && data["code"].is_array() &&
                !data["code"].empty() && data["code"][0]["code"].is_number_integer() &&
                AllStrings(data["web"], {"webhome", "webbuy", "webkflink", "webpclink", "webwx", "webyoux"}) &&
                data["iscn"].is_number_integer() && data["gamelis"].is_string();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json reply = GetJson(c.query);
    EXPECT_EQ(reply["ret"], 200);
    EXPECT_TRUE(reply["msg"].is_string());
    EXPECT_TRUE(c.shape(reply["data"])) << reply.dump();
    // Takes the newest hit and clears the record, so each case looks only at its own request.
    const json hit = Ask({{"cmd", "hits"}, {"clear", true}})["hits"].back();
    // The hit keeps the query as it was sent, without the leading '?'.
    EXPECT_EQ(hit["query"], c.query.substr(1));  // raw, as sent
    EXPECT_EQ(hit["path"], "/");
  }
}

TEST_F(BackendApiTest, RequestsTheServiceCannotAnswerGetAFailureRet) {
  struct Case {
    const char* query;
    int ret;
  } cases[] = {
      {"?service=App.Jorvick.GamesLogin&iphone=138&adminid=171", 400},  // no code
      {"?service=App.Jorvick.getcode", 400},
      {"?service=Jorvick.GetServerUserPass&token=&cateid=101", 401},
      {"?service=Jorvick.GetServerUserPass&token=10086&cateid=7", 404},
      {"?service=Jorvick.Nothing", 404},
  };
  // These failures still come with HTTP 200, which GetJson checks; only ret and a non-empty msg
  // mark them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const json reply = GetJson(c.query);
    EXPECT_EQ(reply["ret"], c.ret);
    EXPECT_FALSE(reply["msg"].get<std::string>().empty());
  }
}

TEST_F(BackendApiTest, PercentEncodedValuesAreDecodedAndTheRawQueryKept) {
  const std::string query = "service=App.Jorvick.GamesLogin&iphone=1%2638&code=%23%20x&adminid=171";
  // %26, %23 and %20 decode to '&', '#' and a space, so the phone and code values hold those
  // characters and the sign-in still succeeds; the hit keeps the encoded form.
  EXPECT_EQ(GetJson("?" + query)["ret"], 200);
  EXPECT_EQ(Ask({{"cmd", "hits"}})["hits"].back()["query"], query);
}

TEST_F(BackendApiTest, TheGameListDeciphersToTheDemoCatalogueWithIconsBehindIt) {
  const json reply = GetJson("?service=Jorvick.GetData");
  const json games = GameList(reply);
  ASSERT_TRUE(games.is_array()) << Decipher(reply["data"]["gamelis"].get<std::string>());
  EXPECT_GE(games.size(), 24u);
  bool tapGame = false;
  std::set<std::string> regions;
  for (const auto& game : games) {
    SCOPED_TRACE(game.dump());
    EXPECT_TRUE(game["id"].is_number_integer() && game["type"].is_number_integer());
    EXPECT_TRUE(AllStrings(game, {"gname", "ico", "createtime", "twocates", "process_name", "topcates"}));
    ASSERT_TRUE(game["cates"].is_array());
    for (const auto& region : game["cates"]) {
      EXPECT_TRUE(region["id"].is_number_integer() && region["catename"].is_string());
      // Regions are collected by their dumped id, so an integer id 101 is kept as the text "101",
      // which goes straight into a cateid query.
      regions.insert(region["id"].dump());
    }
    EXPECT_EQ(game["ico"].get<std::string>().rfind(backend_.BaseUrl() + "icons/", 0), 0u);
    // At least one game must name curl and socat as its processes.
    if (game["process_name"] == "curl,socat") tapGame = true;
  }
  EXPECT_TRUE(tapGame);
  // Every region a game offers has a server behind it.
  for (const auto& region : regions) {
    // Every region id met in the catalogue must get a ret of 200 from the server query.
    EXPECT_EQ(GetJson("?service=Jorvick.GetServerUserPass&token=1&cateid=" + region)["ret"], 200) << region;
  }
  const auto icon = Fetch(games[0]["ico"].get<std::string>());
  EXPECT_EQ(icon.status, 200);
  // The first game's icon is served as a PNG.
  EXPECT_EQ(icon.body.compare(0, 8, kPngSignature, 8), 0);
  EXPECT_EQ(Get("icons/missing_1032.png").status, 404);
  // An encoded path out of the icons folder gets 404 like any other missing icon.
  EXPECT_EQ(Get("icons/..%2Fcatalogue.json").status, 404);
}

TEST_F(BackendApiTest, TheLoginPageAnswersOnloginWithASignInAndAnAvatar) {
  const auto page = Get("wxlogin.php");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("onlogin(answer)"), std::string::npos);
  const std::string open = "id=\"onlogin-answer\">";
  // The answer sits in a script element with id onlogin-answer; its JSON runs from the end of the
  // opening tag to the next "</script>".
  const auto start = page.body.find(open) + open.size();
  const json answer = json::parse(page.body.substr(start, page.body.find("</script>", start) - start), nullptr, false);
  EXPECT_EQ(answer["ret"], 200);
  EXPECT_TRUE(AllStrings(answer["data"], {"jwt", "id", "expiretime"}));
  EXPECT_TRUE(AllStrings(answer["data"]["wx"], {"nickname", "headimgurl"}));
  // The avatar URL in the answer is served as a PNG.
  const auto avatar = Fetch(answer["data"]["wx"]["headimgurl"].get<std::string>());
  EXPECT_EQ(avatar.status, 200);
  EXPECT_EQ(avatar.body.compare(0, 8, kPngSignature, 8), 0);
}

// Each knob, on the reply a client reads after it.
TEST_F(BackendApiTest, FaultKnobsShapeTheNextReplies) {
  const std::string server = "?service=Jorvick.GetServerUserPass&token=1&cateid=101";
  const std::string data = "?service=Jorvick.GetData";
  struct Case {
    const char* name;
    json fault;
    std::string query;
    std::function<void(const backend_test::Fetched&)> check;
  } cases[] = {
      {"http 500", {{"service", "Client.appupdate"}, {"kind", "status"}}, "?service=Client.appupdate",
       [](const auto& f) { EXPECT_EQ(f.status, 500); }},
      {"empty body", {{"service", "App.Jorvick.GamesLogin"}, {"kind", "empty-body"}},
       "?service=App.Jorvick.GamesLogin&iphone=1&code=2", [](const auto& f) {
         EXPECT_EQ(f.status, 200);
         EXPECT_EQ(f.body, "");
       }},
      {"no json", {{"service", "Jorvick.GetData"}, {"kind", "not-json"}}, data, [](const auto& f) {
         EXPECT_EQ(f.status, 200);
         EXPECT_TRUE(json::parse(f.body, nullptr, false).is_discarded());
       }},
      {"ret as text", {{"service", "Jorvick.GetServerUserPass"}, {"kind", "ret-string"}}, server,
       [](const auto& f) { EXPECT_EQ(json::parse(f.body)["ret"], "200"); }},
      {"port as a number", {{"service", "Jorvick.GetServerUserPass"}, {"kind", "wrong-type"}, {"field", "data.port"}},
       server, [](const auto& f) { EXPECT_EQ(json::parse(f.body)["data"]["port"], 20011); }},
      {"id as a number", {{"service", "App.Jorvick.GamesLogin"}, {"kind", "wrong-type"}, {"field", "data.id"}},
       "?service=App.Jorvick.GamesLogin&iphone=1&code=2",
       [](const auto& f) { EXPECT_EQ(json::parse(f.body)["data"]["id"], 10086); }},
      {"missing link",
       {{"service", "App.Jorvick.GamesLogin"}, {"kind", "missing-field"}, {"field", "data.websoft.webyoux"}},
       "?service=App.Jorvick.GamesLogin&iphone=1&code=2", [](const auto& f) {
         const json reply = json::parse(f.body);
         EXPECT_FALSE(reply["data"]["websoft"].contains("webyoux"));
         EXPECT_TRUE(reply["data"]["websoft"].contains("webwx"));
       }},
      {"newer version", {{"service", "Client.appupdate"}, {"kind", "set"}, {"field", "data.appversion"}, {"value", "1.10"}},
       "?service=Client.appupdate", [](const auto& f) { EXPECT_EQ(json::parse(f.body)["data"]["appversion"], "1.10"); }},
      {"empty game list", {{"service", "Jorvick.GetData"}, {"kind", "empty-gamelist"}}, data,
       [](const auto& f) { EXPECT_EQ(json::parse(f.body)["data"]["gamelis"], ""); }},
      {"undecipherable game list", {{"service", "Jorvick.GetData"}, {"kind", "bad-gamelist"}}, data,
       [](const auto& f) { EXPECT_EQ(Decipher(json::parse(f.body)["data"]["gamelis"]), "<none>"); }},
      {"game list of null", {{"service", "Jorvick.GetData"}, {"kind", "gamelist-text"}, {"text", "null"}}, data,
       [](const auto& f) { EXPECT_EQ(Decipher(json::parse(f.body)["data"]["gamelis"]), "null"); }},
      {"a game's id as text",
       {{"service", "Jorvick.GetData"}, {"kind", "wrong-type"}, {"field", "data.gamelis.0.id"}, {"value", "x7"}}, data,
       [](const auto& f) {
         // The field path reaches into the deciphered game list, here game 0's id.
         EXPECT_EQ(json::parse(Decipher(json::parse(f.body)["data"]["gamelis"]))[0]["id"], "x7");
       }},
      {"icon missing", {{"service", "icons"}, {"kind", "status"}, {"status", 404}, {"match", "game_1001"}},
       "icons/game_1001.png", [](const auto& f) { EXPECT_EQ(f.status, 404); }},
      {"stalled reply", {{"service", "Jorvick.GetData"}, {"kind", "delay"}, {"ms", 20000}}, data,
       [](const auto& f) { EXPECT_EQ(f.curlExit, 28); }},  // curl's time-out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each fault is installed with count 1, so it shapes only the one request made under curl's
    // one-second limit.
    json fault = c.fault;
    fault["cmd"] = "fault";
    fault["count"] = 1;
    Ask(fault);
    c.check(Get(c.query, {"--max-time", "1"}));
    // Used up: the same request is answered as ever.
    const auto after = Get(c.query);
    EXPECT_EQ(after.status, 200);
    // Icon paths answer with an image, so only service queries have a ret to check.
    if (c.query[0] == '?') {
      EXPECT_EQ(json::parse(after.body, nullptr, false)["ret"], 200);
    }
  }
}

// The faults of a slow or swollen reply, as curl receives them within its one second.
TEST_F(BackendApiTest, RepliesDripStopShortOrSwellWhenDecoded) {
  const std::string update = "?service=Client.appupdate";
  // The reply as a whole, which the faulted replies are compared against.
  const std::string whole = Get(update).body;
  ASSERT_FALSE(whole.empty());
  struct Case {
    const char* name;
    json fault;
    std::vector<std::string> curlOptions;
    std::function<void(const backend_test::Fetched&)> check;
  } cases[] = {
      {"dripped", {{"kind", "drip"}, {"ms", 300}}, {},
       [&](const auto& f) {
         // curl's one-second limit cuts off the dripped reply, after a non-empty prefix of the
         // whole has arrived.
         EXPECT_EQ(f.curlExit, 28);
         EXPECT_EQ(f.status, 200);
         EXPECT_FALSE(f.body.empty());
         EXPECT_LT(f.body.size(), whole.size());
         EXPECT_EQ(f.body, whole.substr(0, f.body.size()));
       }},
      {"declared longer than sent", {{"kind", "declared-length"}, {"bytes", 1 << 20}}, {},
       [&](const auto& f) {
         // The header claims 1 MiB, so curl waits for bytes that never come, after the whole real
         // body has arrived.
         EXPECT_EQ(f.curlExit, 28);
         EXPECT_EQ(f.body, whole);
       }},
      {"gzip of 8 MiB", {{"kind", "huge-gzip"}, {"bytes", 8 << 20}}, {"--compressed"},
       [](const auto& f) {
         // With --compressed, curl decodes the reply to 8 MiB of zero bytes within the second.
         EXPECT_EQ(f.curlExit, 0);
         EXPECT_EQ(f.status, 200);
         EXPECT_EQ(f.body, std::string(8 << 20, '\0'));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json fault = c.fault;
    fault["cmd"] = "fault";
    fault["service"] = "Client.appupdate";
    fault["count"] = 1;
    Ask(fault);
    std::vector<std::string> options = c.curlOptions;
    // The one-second limit goes after each case's own options.
    options.insert(options.end(), {"--max-time", "1"});
    c.check(Get(update, options));
    // The fault was used up, so the next reply is whole again.
    EXPECT_EQ(Get(update).body, whole);
  }
}

TEST_F(BackendApiTest, FaultsLastUntilClearedAndKeepToTheirServiceAndMatch) {
  // With no count this fault lasts until cleared. match limits it to icons whose path holds
  // game_1002, and a status fault without a status gives 500.
  Ask({{"cmd", "fault"}, {"service", "icons"}, {"kind", "status"}, {"match", "game_1002"}});
  Ask({{"cmd", "fault"}, {"service", "Jorvick.GetData"}, {"kind", "empty-body"}});
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Get("icons/game_1002.png").status, 500);
    EXPECT_EQ(Get("?service=Jorvick.GetData").body, "");
  }
  // Another icon and another service are untouched.
  EXPECT_EQ(Get("icons/game_1003.png").status, 200);
  EXPECT_EQ(GetJson("?service=Client.appupdate")["ret"], 200);
  EXPECT_EQ(Ask({{"cmd", "status"}})["faults"].size(), 2u);
  // Clears only the icons fault; the GetData one stays until the clear that names no service.
  Ask({{"cmd", "clear-faults"}, {"service", "icons"}});
  EXPECT_EQ(Get("icons/game_1002.png").status, 200);
  EXPECT_EQ(Get("?service=Jorvick.GetData").body, "");
  Ask({{"cmd", "clear-faults"}});
  EXPECT_EQ(GetJson("?service=Jorvick.GetData")["ret"], 200);
}

TEST_F(BackendApiTest, FaultsThatNameNoRouteOrKindAreRefused) {
  // An unknown route, an unknown kind, kinds that don't fit the route, and parameters that are
  // missing, of the wrong type or out of range: each is answered with ok false and an error.
  const json refused[] = {
      {{"service", "Jorvick.Nothing"}, {"kind", "status"}},
      {{"service", "Jorvick.GetData"}, {"kind", "explode"}},
      {{"service", "icons"}, {"kind", "ret-string"}},
      {{"service", "Client.appupdate"}, {"kind", "empty-gamelist"}},
      {{"service", "Client.appupdate"}, {"kind", "missing-field"}},
      {{"service", "Client.appupdate"}, {"kind", "delay"}, {"ms", "soon"}},
      {{"service", "Client.appupdate"}, {"kind", "drip"}, {"bytes", 0}},
      {{"service", "icons"}, {"kind", "huge-gzip"}},
      {{"service", "icons"}, {"kind", "declared-length"}, {"bytes", -1}},
  };
  for (json fault : refused) {
    SCOPED_TRACE(fault.dump());
    fault["cmd"] = "fault";
    const json reply = backend_.Control(fault);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_TRUE(reply["error"].is_string());
  }
  // None of the refused faults was installed.
  EXPECT_TRUE(Ask({{"cmd", "status"}})["faults"].empty());
}

TEST(BackendHttpsTest, ClientsTrustTheStandInExactlyWithItsAuthority) {
  BackendStandin backend(backend_test::kWithTls);
  ASSERT_TRUE(backend.Running()) << backend.Errors();
  testsupport::TempFolder other("parvo-other-ca");
  ASSERT_TRUE(backend_test::MakeTestAuthority(other.Path()));
  const std::string query = "?service=Jorvick.GetData";

  const auto trusted = Fetch(backend.HttpsBaseUrl() + query, {"--cacert", backend.CaFile()});
  ASSERT_EQ(trusted.status, 200);
  const json reply = json::parse(trusted.body);
  // Icon URLs in a reply fetched over HTTPS use https too.
  EXPECT_EQ(json::parse(Decipher(reply["data"]["gamelis"]))[0]["ico"].get<std::string>().rfind("https://", 0), 0u);
  // The certificate also holds for the name localhost.
  const auto byName = Fetch("https://localhost:" + std::to_string(backend.Port()) + "/wxlogin.php",
                            {"--cacert", backend.CaFile()});
  EXPECT_EQ(byName.status, 200);

  // curl's exit code 60 means the peer's certificate couldn't be checked against the given
  // authority.
  EXPECT_EQ(Fetch(backend.HttpsBaseUrl() + query, {"--cacert", other / "ca.pem"}).curlExit, 60);
  // The same port keeps serving plain HTTP.
  EXPECT_EQ(Fetch(backend.BaseUrl() + query).status, 200);
  const json hits = backend.Control({{"cmd", "hits"}})["hits"];
  ASSERT_EQ(hits.size(), 3u);  // the refused handshakes never became requests
  EXPECT_EQ(hits[0]["scheme"], "https");
  EXPECT_EQ(hits[2]["scheme"], "http");
}

// Out of the box, as the program's own settings expect it: port 18380, the data and aes.dll
// beside the executable. The fixed port is taken in a network namespace of the test's own.
TEST(BackendStartTest, ServesOnItsDefaultPortWithTheProgramFoldersData) {
  testsupport::TempFolder folder("parvo-backend-default");
  // Probes whether a network namespace can be made here; the fixed port is only taken inside one.
  if (testsupport::Run({"unshare", "-n", "true"}, folder.Path()).exitCode != 0) {
    GTEST_SKIP() << "no network namespaces here";
  }
  // Inside the namespace the script brings loopback up and starts the backend ($0, the argument
  // after the script) with its port written to a file. It waits up to 400 x 0.05 s = 20 s for that
  // file to fill, fetches on port 18380, then stops the backend. The script ends with wait's
  // status, so exit code 0 means the backend ended with 0 after kill's SIGTERM.
  const std::string script =
      "ip link set lo up || exit 1\n"
      "\"$0\" > port 2> errors & backend=$!\n"
      "i=0; while [ ! -s port ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
      "curl -s -o body -w '%{http_code}' 'http://127.0.0.1:18380/?service=Jorvick.GetData' > status\n"
      "kill $backend; wait $backend\n";
  const auto run = testsupport::Run({"unshare", "-n", "sh", "-c", script, backend_test::BackendPath()}, folder.Path());
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  // The backend prints the port it listens on, here its default.
  EXPECT_EQ(testsupport::ReadFile(folder / "port"), "18380\n") << testsupport::ReadFile(folder / "errors");
  EXPECT_EQ(testsupport::ReadFile(folder / "status"), "200");
  const json reply = json::parse(testsupport::ReadFile(folder / "body"), nullptr, false);
  EXPECT_TRUE(json::parse(Decipher(reply["data"]["gamelis"]), nullptr, false).is_array()) << reply.dump();
}

TEST(BackendStartTest, BadCommandLinesAndDataAreRefusedWithAReason) {
  testsupport::TempFolder folder("parvo-backend-bad");
  testsupport::WriteFile(folder / "catalogue.json", "{\"games\":[]}");
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
  } cases[] = {
      {{"--port", "70000"}, 2},
      {{"--bogus", "1"}, 2},
      {{"--port", "0", "--data", folder.Path()}, 1},
      {{"--port", "0", "--tls", folder.Path()}, 1},
  };
  // Exit code 2 for a bad command line (a port above 65535, an unknown option) and 1 for data it
  // can't serve: a data folder holding only a catalogue with no games, or a TLS folder without
  // what it needs.
  for (const auto& c : cases) {
    std::vector<std::string> argv = {backend_test::BackendPath()};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const auto run = testsupport::Run(argv, folder.Path());
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments[0];
    // Each refusal gives its reason on stderr after the program's name.
    EXPECT_NE(run.errors.find("parvo-backend: "), std::string::npos);
  }
}

}  // namespace
