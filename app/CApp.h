#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "AreaCodeInfo.h"
#include "CategoryInfo.h"
#include "GameInfo.h"
#include "GamePathInfo.h"
#include "RegionInfo.h"
#include "WebLinks.h"
#include "soui/SSingleton.h"

// The acceleration state of the item CApp::GetCurrentItem describes.
enum AccelState {
  ACCEL_SWITCHING = 0,  // a server lookup and connect, or a stop, is under way
  ACCEL_ACCELERATING = 1,
  ACCEL_STOPPED = 2,
  ACCEL_IDLE = 3,  // also after a failed lookup or connect
};

// The process-wide application state. The UI thread, the API client's task loops and the
// session's task loop all use it, so every member is reached through an accessor that holds
// the one mutex: getters return copies, setters replace a member wholesale, and values that
// change together (logout's two flags) change in one step.
class CApp : public SOUI::SSingleton<CApp> {
 public:
  CApp() = default;
  ~CApp() override = default;

  // None before start-up creates the state and after shutdown deletes it.
  static CApp* GetInstance() { return getSingletonPtr(); }

  // Writes the companion's configuration file and remembers its path. It lives in
  // accel/companion/SdkConfig.cpp, beside the companion's other files, so a program that calls it
  // links parvo_companion_files.
  bool WriteSdkConfig(std::string encryptedServer, std::string socksAddress, std::string httpAddress);

  GameInfo GetCurrentGame() const;
  std::string GetServerAddress() const;
  std::string GetServerPort() const;
  std::string GetServerId() const;
  std::string GetSdkConfigPath() const;
  std::map<std::u16string, RegionInfo> GetRegionChoices() const;
  std::map<int, GamePathInfo> GetGamePaths() const;
  std::vector<CategoryInfo> GetCategories() const;
  WebLinks GetWebLinks() const;
  std::map<int, std::vector<GameInfo>> GetGamesByCategory() const;
  // The games of one category, none for a category without a list.
  std::vector<GameInfo> GetGamesOfCategory(int categoryId) const;
  std::vector<GameInfo> GetMyGames() const;
  std::string GetMyGameIds() const;
  std::vector<GameInfo> GetAllGames() const;
  std::vector<AreaCodeInfo> GetAreaCodes() const;

  void SetCurrentGame(GameInfo game);
  void SetServerAddress(std::string address);
  void SetServerPort(std::string port);
  void SetServerId(std::string id);
  void SetSdkConfigPath(std::string path);
  void SetRegionChoices(std::map<std::u16string, RegionInfo> choices);
  // The region dialog stores one game's choice; the other games' stay.
  void SetRegionChoice(std::u16string gameName, RegionInfo region);
  void SetGamePaths(std::map<int, GamePathInfo> paths);
  // The game-path dialog stores one game's path; the other games' stay.
  void SetGamePath(int gameId, GamePathInfo path);
  void SetCategories(std::vector<CategoryInfo> categories);
  void SetGamesByCategory(std::map<int, std::vector<GameInfo>> games);
  void SetMyGames(std::vector<GameInfo> games);
  void SetAllGames(std::vector<GameInfo> games);
  void SetWebLinks(WebLinks links);
  void SetAreaCodes(std::vector<AreaCodeInfo> codes);
  void SetMyGameIds(std::string ids);

  void SetAccelerating(bool accelerating);
  bool IsAccelerating() const;
  void SetLoggedIn(bool loggedIn);
  bool IsLoggedIn() const;
  // Logout: nobody is signed in and nothing is accelerated, in one step.
  void ClearSessionFlags();
  void SetAccelState(int state);
  int GetAccelState() const;
  void SetCurrentItem(int item);
  int GetCurrentItem() const;
  void SetAutoLogin(bool autoLogin);
  bool IsAutoLogin() const;

 private:
  template <class T>
  T Read(const T& member) const {
    std::lock_guard lock(m_mutex);
    return member;
  }
  template <class T>
  void Replace(T& member, T value) {
    std::lock_guard lock(m_mutex);
    member = std::move(value);
  }

  mutable std::mutex m_mutex;
  bool m_autoLogin = false;
  std::map<int, std::vector<GameInfo>> m_gamesByCategory;
  std::vector<CategoryInfo> m_categories;
  WebLinks m_webLinks;
  std::vector<GameInfo> m_myGames;
  std::vector<GameInfo> m_allGames;
  GameInfo m_currentGame;
  std::string m_myGameIds;
  std::string m_serverAddress;
  std::string m_serverPort;
  std::string m_serverId;
  bool m_accelerating = false;
  bool m_loggedIn = false;
  std::map<std::u16string, RegionInfo> m_regionChoices;
  std::vector<AreaCodeInfo> m_areaCodes;
  int m_accelState = ACCEL_IDLE;
  int m_currentItem = -1;
  std::string m_sdkConfigPath;
  std::map<int, GamePathInfo> m_gamePaths;
};
