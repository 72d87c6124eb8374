/*
 * Builds ServiceSettings in three layers: the struct's defaults, then the keys of section
 * [service] in the INI file, then three environment variables. A field that cannot be read keeps
 * its value, and an unreadable file is logged and ignored as a whole.
 */
#include "ServiceSettings.h"

#include <cstdlib>
#include <exception>

#include <windows.h>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "ProgramFolder.h"
#include "app/TraceLog.h"

namespace {

void ReadLimit(const boost::property_tree::ptree& tree, const char* key, long& limit) {
  auto value = tree.get_optional<long>(std::string("service.") + key);
  // get_optional is empty for a missing or non-numeric key, and zero or negative values are
  // skipped too, so ApiTimeoutSeconds=0 keeps 60.
  if (value && *value > 0) limit = *value;
}

void Override(const char* variable, std::string& value) {
  // A variable that is set but empty still replaces the value; an empty PARVO_API_CA_FILE
  // therefore selects the system's store.
  if (const char* text = std::getenv(variable)) value = text;
}

// A missing file keeps the defaults silently: they name the backend's fixed local port.
void ReadFile(const std::string& path, ServiceSettings& settings) {
  // The existence test keeps a missing file from reaching read_ini, which would throw and log a
  // warning.
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  boost::property_tree::ptree tree;
  try {
    boost::property_tree::read_ini(path, tree);
  } catch (const std::exception& error) {
    CTraceLog::GetInstance()->Trace(TRACE_WARNING, "service settings %s unreadable (%s): defaults used", path.c_str(),
                                    error.what());
    return;
  }
  // String keys are taken as written, even when empty.
  settings.apiBaseUrl = tree.get("service.ApiBaseUrl", settings.apiBaseUrl);
  settings.accSocketUrl = tree.get("service.AccSocketUrl", settings.accSocketUrl);
  settings.caFile = tree.get("service.CaFile", settings.caFile);
  ReadLimit(tree, "ConnectTimeoutSeconds", settings.connectTimeoutSeconds);
  ReadLimit(tree, "ApiTimeoutSeconds", settings.apiTimeoutSeconds);
  ReadLimit(tree, "DownloadTimeoutSeconds", settings.downloadTimeoutSeconds);
  ReadLimit(tree, "LowSpeedLimitBytesPerSecond", settings.lowSpeedLimitBytesPerSecond);
  ReadLimit(tree, "LowSpeedTimeSeconds", settings.lowSpeedTimeSeconds);
}

}  // namespace

ServiceSettings LoadServiceSettings(const std::string& path) {
  ServiceSettings settings;
  ReadFile(path, settings);
  // Applied after the file, so the environment wins over it.
  Override("PARVO_API_BASE_URL", settings.apiBaseUrl);
  Override("PARVO_ACC_SOCKET_URL", settings.accSocketUrl);
  Override("PARVO_API_CA_FILE", settings.caFile);
  return settings;
}

// Builds the path and reads the file on every call.
ServiceSettings GetServiceSettings() { return LoadServiceSettings(ProgramFolderAnsi() + "/Config/service.ini"); }
