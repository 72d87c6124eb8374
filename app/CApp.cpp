/*
 * Implements CApp's accessors. Most getters and setters delegate to Read or Replace, which each
 * take the one mutex for a single copy or assignment. GetGamesOfCategory, SetRegionChoice,
 * SetGamePath and ClearSessionFlags hold the lock themselves, because each looks up, inserts or
 * changes members within one locked step. Getters return copies, so no caller keeps a reference
 * into the shared state after the lock is released.
 */
#include "CApp.h"

// Copying a GameInfo adds a reference on its icon. The returned copy releases that reference when
// it is destroyed.
GameInfo CApp::GetCurrentGame() const { return Read(m_currentGame); }
std::string CApp::GetServerAddress() const { return Read(m_serverAddress); }
std::string CApp::GetServerPort() const { return Read(m_serverPort); }
std::string CApp::GetServerId() const { return Read(m_serverId); }
std::string CApp::GetSdkConfigPath() const { return Read(m_sdkConfigPath); }
std::map<std::u16string, RegionInfo> CApp::GetRegionChoices() const { return Read(m_regionChoices); }
std::map<int, GamePathInfo> CApp::GetGamePaths() const { return Read(m_gamePaths); }
std::vector<CategoryInfo> CApp::GetCategories() const { return Read(m_categories); }
WebLinks CApp::GetWebLinks() const { return Read(m_webLinks); }
std::map<int, std::vector<GameInfo>> CApp::GetGamesByCategory() const { return Read(m_gamesByCategory); }
std::vector<GameInfo> CApp::GetGamesOfCategory(int categoryId) const {
  std::lock_guard lock(m_mutex);
  // find is used instead of operator[], so asking for an unknown category inserts nothing and
  // returns an empty list.
  auto found = m_gamesByCategory.find(categoryId);
  return found == m_gamesByCategory.end() ? std::vector<GameInfo>() : found->second;
}
std::vector<GameInfo> CApp::GetMyGames() const { return Read(m_myGames); }
std::string CApp::GetMyGameIds() const { return Read(m_myGameIds); }
std::vector<GameInfo> CApp::GetAllGames() const { return Read(m_allGames); }
std::vector<AreaCodeInfo> CApp::GetAreaCodes() const { return Read(m_areaCodes); }

// Taken by value and moved through Replace, so a caller passing a temporary pays for no second
// copy of the lists.
void CApp::SetCurrentGame(GameInfo game) { Replace(m_currentGame, std::move(game)); }
void CApp::SetServerAddress(std::string address) { Replace(m_serverAddress, std::move(address)); }
void CApp::SetServerPort(std::string port) { Replace(m_serverPort, std::move(port)); }
void CApp::SetServerId(std::string id) { Replace(m_serverId, std::move(id)); }
void CApp::SetSdkConfigPath(std::string path) { Replace(m_sdkConfigPath, std::move(path)); }
void CApp::SetRegionChoices(std::map<std::u16string, RegionInfo> choices) {
  Replace(m_regionChoices, std::move(choices));
}
void CApp::SetRegionChoice(std::u16string gameName, RegionInfo region) {
  std::lock_guard lock(m_mutex);
  // operator[] first inserts a default entry for a name not yet present, then the assignment
  // overwrites that one entry.
  m_regionChoices[std::move(gameName)] = std::move(region);
}
void CApp::SetGamePaths(std::map<int, GamePathInfo> paths) { Replace(m_gamePaths, std::move(paths)); }
void CApp::SetGamePath(int gameId, GamePathInfo path) {
  std::lock_guard lock(m_mutex);
  // A new game id gets a default entry that is then overwritten. An existing path is replaced.
  m_gamePaths[gameId] = std::move(path);
}
void CApp::SetCategories(std::vector<CategoryInfo> categories) { Replace(m_categories, std::move(categories)); }
void CApp::SetGamesByCategory(std::map<int, std::vector<GameInfo>> games) {
  Replace(m_gamesByCategory, std::move(games));
}
void CApp::SetMyGames(std::vector<GameInfo> games) { Replace(m_myGames, std::move(games)); }
void CApp::SetAllGames(std::vector<GameInfo> games) { Replace(m_allGames, std::move(games)); }
void CApp::SetWebLinks(WebLinks links) { Replace(m_webLinks, std::move(links)); }
void CApp::SetAreaCodes(std::vector<AreaCodeInfo> codes) { Replace(m_areaCodes, std::move(codes)); }
void CApp::SetMyGameIds(std::string ids) { Replace(m_myGameIds, std::move(ids)); }

void CApp::SetAccelerating(bool accelerating) { Replace(m_accelerating, accelerating); }
bool CApp::IsAccelerating() const { return Read(m_accelerating); }
void CApp::SetLoggedIn(bool loggedIn) { Replace(m_loggedIn, loggedIn); }
bool CApp::IsLoggedIn() const { return Read(m_loggedIn); }
void CApp::ClearSessionFlags() {
  std::lock_guard lock(m_mutex);
  // Both flags are cleared under one lock, so no reader can see one cleared and the other still
  // set.
  m_accelerating = false;
  m_loggedIn = false;
}
// The state is stored as a plain int, so a value outside AccelState is kept as given.
void CApp::SetAccelState(int state) { Replace(m_accelState, state); }
int CApp::GetAccelState() const { return Read(m_accelState); }
// The item starts at -1 until the first call here.
void CApp::SetCurrentItem(int item) { Replace(m_currentItem, item); }
int CApp::GetCurrentItem() const { return Read(m_currentItem); }
void CApp::SetAutoLogin(bool autoLogin) { Replace(m_autoLogin, autoLogin); }
bool CApp::IsAutoLogin() const { return Read(m_autoLogin); }
