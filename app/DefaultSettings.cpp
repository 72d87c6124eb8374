#include "DefaultSettings.h"

#include <filesystem>

#include "CINIConfig.h"

namespace {
// The product's name as the settings file has always stored it: code page 936, not UTF-8.
const char kDefaultSoftName[] = "Parvo\xBC\xD3\xCB\xD9\xC6\xF7";
}  // namespace

void WriteDefaultSettings(CINIConfig& config) {
  auto lock = config.Lock();
  std::error_code error;
  if (!std::filesystem::exists(config.GetPath(), error)) {
    config.Add("config.gamelist", "");
    config.Add("config.token", "");
    config.Add("config.username", "");
    config.Add("config.rtime", "");
    config.Add("config.softname", kDefaultSoftName);
    config.Add("config.softversion", "1.1");
    config.Save();
  }
  config.Load();
}
