// The real program up to its main window, against a backend stand-in of the test's own, with
// the requests the scenarios of the main window and its dialogs share. Every scenario that
// uses it opens the main window, whose close ends processes by name: each runs in a PID and
// network namespace of its own (RUN_IN_OWN_NAMESPACES(), then Prepare()).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend_fixture.h"
#include "program/ProgramRun.h"

namespace e2e {

// Game 900 of the demo catalogue, "连接测试(curl)", with its one region 901.
extern const char kRegionCache[];

// sys.ini of a user who signed in with a phone number and keeps game 900.
std::string SignedInSettings(const std::string& avatarUrl);

class MainWindowFixture : public ::testing::Test {
 protected:
  // Made inside the test's own namespaces, not in the run that only starts it there.
  void Prepare();
  // Starts the program against the stand-in and waits for the main window.
  bool Open(const std::vector<std::string>& environment = {});
  // Signed in with game 900 and its region remembered: the accelerate button starts at once.
  bool OpenReadyToAccelerate(const std::vector<std::string>& environment = {});

  // Requests to a window of the program by its layout name.
  nlohmann::json ControlIn(const std::string& window, const std::string& name);
  nlohmann::json ClickIn(const std::string& window, const std::string& name);
  nlohmann::json TypeIn(const std::string& window, const std::string& name, const std::string& text);
  // Moves the test clock (the program runs with PARVO_TEST_CLOCK=1) and fires the timers due.
  nlohmann::json Advance(int ms);

  // The same requests to the main window.
  nlohmann::json Control(const std::string& name) { return ControlIn("XML_MAINWND", name); }
  nlohmann::json Click(const std::string& name) { return ClickIn("XML_MAINWND", name); }
  nlohmann::json ClickItem(int index, const std::string& name);
  nlohmann::json ChooseFromMenu(int item);
  // The text of the main window's sign-in link: the user's name, or "登陆/注册".
  std::string SignInText() { return Control("login").value("text", ""); }

  // The next report of that type on /acc from frame index `from`; null when none comes in time.
  nlohmann::json WaitForReport(int type, int from = 0, int timeoutMs = 20000);
  int FramesSoFar();
  // Every text shown inside item 0 of the user's games.
  std::string ItemTexts();
  // The page of the user's games: only a shown list has item panels to click.
  bool ShowMyGames() { return Click("wode_radio")["ok"].get<bool>(); }
  // The control of item 0 of the user's games with that name; null when it is not there.
  nlohmann::json ItemControl(const std::string& name);
  bool StartAcceleration();
  // The item's stop link is part of the accelerated look only.
  bool IsAccelerated();

  std::unique_ptr<backend_test::BackendStandin> backend;
  std::unique_ptr<programtest::ProgramFolder> folder;
  programtest::ProgramProcess* program = nullptr;
};

}  // namespace e2e
