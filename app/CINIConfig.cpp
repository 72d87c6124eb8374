#include "CINIConfig.h"

#include <exception>
#include <filesystem>
#include <sstream>

#include <boost/property_tree/ini_parser.hpp>

#include "TraceLog.h"
#include "win32/errors.h"
#include "win32/file_replace.h"

namespace {

std::string SettingsPath() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::current_path(error);
  return (folder / "sys.ini").string();
}

// The file's lines end with CR LF wherever it is written.
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

const char kNoSuchNode[] = "No such node";

// The settings are a few short lines; a file past this is nobody's settings, and reading and
// parsing it whole at every load would cost the start seconds and memory.
constexpr size_t kMaxSettingsBytes = 4 * 1024 * 1024;

}  // namespace

CINIConfig::CINIConfig() : m_path(SettingsPath()) {}

bool CINIConfig::Load() {
  std::lock_guard lock(m_mutex);
  // Only a regular file is read: a FIFO or a device in its place would block start-up.
  std::string content;
  if (!win32::ReadFileContent(m_path.c_str(), content, kMaxSettingsBytes)) {
    if (GetLastError() == ERROR_FILE_TOO_LARGE)
      CTraceLog::GetInstance()->Trace(TRACE_ERROR,
                                      "settings: %s is not read: it holds more than %zu bytes, which no settings file "
                                      "does; the settings in memory stay",
                                      m_path.c_str(), kMaxSettingsBytes);
    return false;
  }
  try {
    boost::property_tree::ptree tree;
    std::istringstream text(content);
    boost::property_tree::read_ini(text, tree);
    m_tree.swap(tree);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool CINIConfig::Save() {
  std::lock_guard lock(m_mutex);
  std::string content;
  try {
    std::ostringstream text;
    boost::property_tree::write_ini(text, m_tree);
    content = WithCrLf(text.str());
  } catch (const std::exception& error) {
    CTraceLog::GetInstance()->Trace(TRACE_ERROR, "settings: %s not saved: the settings cannot be written as INI (%s)",
                                    m_path.c_str(), error.what());
    return false;
  }
  // The file holds the sign-in token: its owner alone may read it.
  if (win32::ReplaceFileContent(m_path.c_str(), content.data(), content.size(), true)) return true;
  CTraceLog::GetInstance()->Trace(TRACE_ERROR, "settings: %s not saved (error %u)", m_path.c_str(),
                                  static_cast<unsigned>(GetLastError()));
  return false;
}

bool CINIConfig::Add(std::string key, std::string value) {
  std::lock_guard lock(m_mutex);
  try {
    m_tree.add(key, value);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool CINIConfig::Set(std::string key, std::string value) {
  std::lock_guard lock(m_mutex);
  try {
    m_tree.put(key, value);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string CINIConfig::Get(std::string key, std::string defaultValue) const {
  std::lock_guard lock(m_mutex);
  return m_tree.get(key, defaultValue);
}

bool CINIConfig::GetRequired(std::string key, std::string& value, std::string& error) const {
  std::lock_guard lock(m_mutex);
  auto child = m_tree.get_child_optional(key);
  if (!child) {
    error = kNoSuchNode;
    return false;
  }
  value = child->data();
  return true;
}

bool CINIConfig::GetChildValues(std::string key, std::vector<std::string>& values, std::string& error) const {
  std::lock_guard lock(m_mutex);
  auto child = m_tree.get_child_optional(key);
  if (!child) {
    error = kNoSuchNode;
    return false;
  }
  values.clear();
  for (const auto& entry : *child) values.push_back(entry.second.data());
  return true;
}
