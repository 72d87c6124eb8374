#pragma once

#include <string>
#include <vector>

#include "RegionInfo.h"
#include "soui/IBitmap.h"

// One game of the catalogue, passed by value between the state, the views and the session.
// Every text and list is copied deeply; the icon is the one shared part: each record holds one
// reference of its own on it. A move moves the texts and lists but shares the icon as a copy
// does, so the source keeps its icon until it is destroyed.
struct GameInfo {
  std::u16string name;
  std::u16string iconUrl;
  std::u16string createTime;
  std::string processNames;  // comma-separated image names
  std::string twoCates;
  std::vector<std::string> topCateIds;
  std::u16string orderKey;  // decimal Unix seconds that order the user's games
  int id = 0;
  int type = 0;
  // A reference owned by this record, or none. To store a bitmap, hand the record a reference
  // of its own (AddRef for it, or give it a new bitmap's first one).
  SOUI::IBitmap* icon = nullptr;
  std::vector<RegionInfo> regions;
  std::u16string exePath;

  GameInfo() = default;
  GameInfo(const GameInfo& other);
  GameInfo(GameInfo&& other) noexcept;
  GameInfo& operator=(const GameInfo& other);
  GameInfo& operator=(GameInfo&& other) noexcept;
  ~GameInfo();

 private:
  void ShareIcon(SOUI::IBitmap* other);
  void MoveFields(GameInfo& other) noexcept;
};
