// The sign-in keys of sys.ini, one key per call: each setter sets its key and saves the file,
// each getter reloads the file and reads its key, all under the settings' lock, so a reload on
// another thread never comes between a set and its save. A value longer than 4096 bytes is
// not stored: its key is emptied.
#pragma once

#include <string>

void SetToken(std::string value);
std::string GetToken();
void SetUserId(std::string value);
std::string GetUserId();
void SetUserName(std::string value);
std::string GetUserName();
void SetWxLogo(std::string value);
std::string GetWxLogo();
void SetExpireTime(std::string value);
std::string GetExpireTime();
// "config.gamelist", the user's game ids joined by "|".
void SetGameList(std::string value);
// Empties "config.username" and "config.token" with one save; the save's result.
bool ClearLoginKeys();
