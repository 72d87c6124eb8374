// The icons of the catalogue's games, fetched into the folder "games" beside the executable,
// one "game_<id>.png" per game. An icon on disk is never fetched again; the others are fetched
// twenty at a time, and the caller waits until all have ended.
#pragma once

#include <map>
#include <string>

#include "soui/SSingleton.h"

class CDownload : public SOUI::SSingleton<CDownload> {
 public:
  CDownload();
  ~CDownload() override = default;

  void SetIconUrls(std::map<int, std::string> urls);
  // Fetches the icons that are not on disk; returns when every download has ended. Within a
  // run only the first call fetches anything.
  void startdownload_ico();

 private:
  std::map<int, std::string> m_iconUrls;
  int m_done = 0;
};

// The download of one icon, on a pool thread.
void my_task(std::string url, int id);
