/*
 * Stores and reads the sign-in keys of the shared CINIConfig singleton. Each accessor wraps either
 * set-then-save or load-then-get, and holds the config's lock across the whole sequence.
 */
#include "SessionSettings.h"

#include "CINIConfig.h"
#include "TraceLog.h"

namespace {

// Longer than any token, id, name or address the service gives; a longer value is none of
// them, and every later load of the file would carry it.
constexpr size_t kMaxValueBytes = 4096;

void SetAndSave(const char* key, std::string value) {
  // An oversized value is replaced by an empty one rather than skipped, so the key never keeps its
  // earlier value: for example, 5000 bytes stores "".
  if (value.size() > kMaxValueBytes) {
    CTraceLog::GetInstance()->Trace(TRACE_WARNING, "settings: a value of %zu bytes for %s is not stored: it is emptied",
                                    value.size(), key);
    value.clear();
  }
  CINIConfig& config = CINIConfig::getSingleton();
  auto lock = config.Lock();
  config.Set(key, std::move(value));
  config.Save();
}

std::string LoadAndGet(const char* key) {
  CINIConfig& config = CINIConfig::getSingleton();
  auto lock = config.Lock();
  // Reloading before each read picks up saves made since; a key the file lacks reads as the empty
  // string.
  config.Load();
  return config.Get(key, "");
}

}  // namespace

void SetToken(std::string value) { SetAndSave("config.token", std::move(value)); }
std::string GetToken() { return LoadAndGet("config.token"); }
void SetUserId(std::string value) { SetAndSave("config.userid", std::move(value)); }
std::string GetUserId() { return LoadAndGet("config.userid"); }
void SetUserName(std::string value) { SetAndSave("config.username", std::move(value)); }
std::string GetUserName() { return LoadAndGet("config.username"); }
void SetWxLogo(std::string value) { SetAndSave("config.wx_logo", std::move(value)); }
std::string GetWxLogo() { return LoadAndGet("config.wx_logo"); }
void SetExpireTime(std::string value) { SetAndSave("config.dqtime", std::move(value)); }
std::string GetExpireTime() { return LoadAndGet("config.dqtime"); }
void SetGameList(std::string value) { SetAndSave("config.gamelist", std::move(value)); }

bool ClearLoginKeys() {
  CINIConfig& config = CINIConfig::getSingleton();
  // Both keys are set under one lock before a single save, so no reload in between sees one
  // emptied and the other not.
  auto lock = config.Lock();
  config.Set("config.username", "");
  config.Set("config.token", "");
  return config.Save();
}
