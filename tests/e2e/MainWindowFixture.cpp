#include "MainWindowFixture.h"

#include <functional>

namespace e2e {

using nlohmann::json;

const char kRegionCache[] = R"j([{"cats":{"catename":"本机线路","id":901},"gname":"连接测试(curl)"}])j";

// Lines end in "\r\n"; avatarUrl goes in as the value of wx_logo unchanged.
std::string SignedInSettings(const std::string& avatarUrl) {
  return "[config]\r\ngamelist=900\r\ntoken=demo-jwt-4c1d2e\r\nusername=13800000000\r\nuserid=10086\r\n"
         "dqtime=2027-12-31 23:59:59\r\nwx_logo=" +
         avatarUrl + "\r\nsoftversion=1.1\r\n";
}

namespace {

// Depth-first, one line per visible node; a node without "visible" counts as hidden, and hidden
// nodes still have their children visited.
void CollectTexts(const json& node, std::string& texts) {
  if (node.value("visible", false)) texts += node.value("text", "") + "\n";
  for (const json& child : node.value("children", json::array())) CollectTexts(child, texts);
}

// Calls `visit` with item 0 of the user's games in a "tree" reply.
void ForFirstItem(const json& node, const std::function<void(const json&)>& visit) {
  // Every node named "me_gamelist" in the tree is visited, and each of its items with index 0 is
  // passed on.
  if (node.value("name", "") == "me_gamelist")
    for (const json& item : node["items"])
      if (item["index"] == 0) visit(item);
  for (const json& child : node.value("children", json::array())) ForFirstItem(child, visit);
}

// Searches "children" only, so controls reached through another key such as "items" are not found.
const json* FindNamed(const json& node, const std::string& name) {
  if (node.value("name", "") == name) return &node;
  if (node.contains("children"))
    for (const json& child : node["children"])
      if (const json* found = FindNamed(child, name)) return found;
  return nullptr;
}

}  // namespace

// Replaces any backend and folder made before.
void MainWindowFixture::Prepare() {
  backend = std::make_unique<backend_test::BackendStandin>();
  folder = std::make_unique<programtest::ProgramFolder>();
}

bool MainWindowFixture::Open(const std::vector<std::string>& environment) {
  if (!backend->Running()) return false;
  programtest::ProgramFolder::Options options;
  options.environment = {"PARVO_API_BASE_URL=" + backend->BaseUrl(), "PARVO_ACC_SOCKET_URL=" + backend->AccUrl()};
  // The caller's entries come after the two URL entries.
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  program = &folder->Start(options);
  return program->Connect() && program->WaitForWindow("XML_MAINWND").is_object();
}

bool MainWindowFixture::OpenReadyToAccelerate(const std::vector<std::string>& environment) {
  // Both files are written before Open, so the program finds them at start; ShowMyGames runs
  // after, since only a shown list has item panels.
  testsupport::WriteFile(folder->Path() + "/sys.ini", SignedInSettings(""));
  testsupport::WriteFile(folder->Path() + "/ca.data", kRegionCache);
  return Open(environment) && ShowMyGames();
}

json MainWindowFixture::ControlIn(const std::string& window, const std::string& name) {
  return program->Request({{"cmd", "get"}, {"window", window}, {"name", name}})["control"];
}

json MainWindowFixture::ClickIn(const std::string& window, const std::string& name) {
  return program->Request({{"cmd", "click"}, {"window", window}, {"name", name}});
}

json MainWindowFixture::TypeIn(const std::string& window, const std::string& name, const std::string& text) {
  return program->Request({{"cmd", "type"}, {"window", window}, {"name", name}, {"text", text}});
}

json MainWindowFixture::Advance(int ms) { return program->Request({{"cmd", "advance"}, {"ms", ms}}); }

json MainWindowFixture::ClickItem(int index, const std::string& name) {
  return program->Request(
      {{"cmd", "click-item"}, {"window", "XML_MAINWND"}, {"list", "me_gamelist"}, {"index", index}, {"name", name}});
}

json MainWindowFixture::ChooseFromMenu(int item) {
  // The menu request is sent only when the "more" click succeeded; otherwise the reply is {"ok":
  // false}.
  if (!Click("more")["ok"].get<bool>()) return {{"ok", false}};
  return program->Request({{"cmd", "menu"}, {"item", item}});
}

// Each wait asks for the next frame at or after index with an empty match, so any frame qualifies
// and each wait has the full timeout; the total wait can therefore exceed timeoutMs.
json MainWindowFixture::WaitForReport(int type, int from, int timeoutMs) {
  for (int index = from;; ++index) {
    json reply = backend->Control({{"cmd", "wait-frame"}, {"from", index}, {"match", json::object()}, {"timeout", timeoutMs}});
    if (!reply["ok"].get<bool>()) return nullptr;
    json frame = reply["frame"];
    // Parsing without exceptions leaves non-JSON text as a value that is not an object, so such
    // frames are skipped.
    json text = json::parse(frame.value("text", ""), nullptr, false);
    if (text.is_object() && text.value("type", -1) == type) return frame;
    // Moving to the frame's own index lets ++index step past it: a frame at index 3 that does not
    // match sets index to 3 and the next wait starts at 4.
    index = frame["index"].get<int>();
  }
}

int MainWindowFixture::FramesSoFar() { return backend->Control({{"cmd", "status"}})["acc"]["frames"].get<int>(); }

std::string MainWindowFixture::ItemTexts() {
  json tree = program->Request({{"cmd", "tree"}, {"window", "XML_MAINWND"}})["tree"];
  std::string texts;
  ForFirstItem(tree, [&](const json& item) { CollectTexts(item, texts); });
  return texts;
}

// found stays null when no item has the control; with several matches the last one wins.
json MainWindowFixture::ItemControl(const std::string& name) {
  json tree = program->Request({{"cmd", "tree"}, {"window", "XML_MAINWND"}})["tree"];
  json found;
  ForFirstItem(tree, [&](const json& item) {
    if (const json* control = FindNamed(item, name)) found = *control;
  });
  return found;
}

bool MainWindowFixture::StartAcceleration() {
  // The start report goes out on the session socket once; sent before the socket is open, it
  // is lost, as the program means it to be.
  bool socketOpen = testsupport::WaitUntil(
      [&] { return backend->Control({{"cmd", "status"}})["acc"].value("open", 0) > 0; }, programtest::kPatience);
  // Taken after the socket is open but before the click, so frames counted before the click are
  // skipped.
  int from = FramesSoFar();
  return socketOpen && ClickItem(0, "onconnect")["ok"].get<bool>() && WaitForReport(2, from).is_object() &&
         testsupport::WaitUntil([&] { return IsAccelerated(); }, programtest::kPatience);
}

// A missing control is null, not an object, and so reads as not accelerated.
bool MainWindowFixture::IsAccelerated() {
  json stop = ItemControl("stopConnect");
  return stop.is_object() && stop.value("visible", false);
}

}  // namespace e2e
