/*
 * Gives GameInfo value semantics with one shared part. Texts and lists are copied or moved, while
 * the icon is reference-counted through ShareIcon in every constructor and assignment and released
 * by the destructor. MoveFields moves each container and then clears the source, so a moved-from
 * record keeps only its id, type and icon.
 */
#include "GameInfo.h"

#include <utility>

GameInfo::GameInfo(const GameInfo& other)
    : name(other.name),
      iconUrl(other.iconUrl),
      createTime(other.createTime),
      processNames(other.processNames),
      twoCates(other.twoCates),
      topCateIds(other.topCateIds),
      orderKey(other.orderKey),
      id(other.id),
      type(other.type),
      regions(other.regions),
      exePath(other.exePath) {
  ShareIcon(other.icon);
}

// icon starts null from its default initializer, so ShareIcon here only adds a reference to the
// source's bitmap.
GameInfo::GameInfo(GameInfo&& other) noexcept : id(other.id), type(other.type) {
  MoveFields(other);
  ShareIcon(other.icon);
}

GameInfo& GameInfo::operator=(const GameInfo& other) {
  if (this == &other) return *this;
  name = other.name;
  iconUrl = other.iconUrl;
  createTime = other.createTime;
  processNames = other.processNames;
  twoCates = other.twoCates;
  topCateIds = other.topCateIds;
  orderKey = other.orderKey;
  id = other.id;
  type = other.type;
  regions = other.regions;
  exePath = other.exePath;
  ShareIcon(other.icon);
  return *this;
}

GameInfo& GameInfo::operator=(GameInfo&& other) noexcept {
  if (this == &other) return *this;
  MoveFields(other);
  // id and type are copied, not cleared, so the source keeps them.
  id = other.id;
  type = other.type;
  ShareIcon(other.icon);
  return *this;
}

GameInfo::~GameInfo() {
  if (icon) icon->Release();
}

// Takes a reference on the other record's bitmap and drops ours; the same bitmap stays as it is.
void GameInfo::ShareIcon(SOUI::IBitmap* other) {
  // Equal pointers return early. Otherwise AddRef comes before Release, so a bitmap held by both
  // records is never freed in between.
  if (icon == other) return;
  if (other) other->AddRef();
  if (icon) icon->Release();
  icon = other;
}

void GameInfo::MoveFields(GameInfo& other) noexcept {
  name = std::move(other.name);
  iconUrl = std::move(other.iconUrl);
  createTime = std::move(other.createTime);
  processNames = std::move(other.processNames);
  twoCates = std::move(other.twoCates);
  topCateIds = std::move(other.topCateIds);
  orderKey = std::move(other.orderKey);
  regions = std::move(other.regions);
  exePath = std::move(other.exePath);
  other.name.clear();  // a moved-from string is only promised to be valid; the record promises empty
  other.iconUrl.clear();
  other.createTime.clear();
  other.processNames.clear();
  other.twoCates.clear();
  other.topCateIds.clear();
  other.orderKey.clear();
  other.regions.clear();
  other.exePath.clear();
}
