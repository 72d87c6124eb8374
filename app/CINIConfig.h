#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "soui/SSingleton.h"

// The settings file sys.ini beside the executable, held as a tree in memory and addressed with
// dotted keys ("config.token"). The UI thread and worker threads share it: every operation
// holds one lock, and a caller that must not let another thread come between two operations
// (Set then Save, Load then Get) holds Lock() across them.
class CINIConfig : public SOUI::SSingleton<CINIConfig> {
 public:
  // The path is the working folder as it stands now, followed by "sys.ini".
  CINIConfig();
  ~CINIConfig() override = default;

  const std::string& GetPath() const { return m_path; }

  // The lock of every operation, for a caller that makes several in one step.
  std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(m_mutex); }

  // Reads the whole file; on failure the tree stays as it was. A file that is no regular file
  // (a FIFO, a device), or one larger than 4 MiB, cannot be read.
  bool Load();
  // Replaces the file with the tree (a temporary file renamed over it, owner-only; a link's
  // target is replaced; rewritten in place when only the folder is not writable). A failure is
  // written to the trace log.
  bool Save();
  // Appends the key without looking for an existing one.
  bool Add(std::string key, std::string value);
  // Replaces the key's value, or appends the key.
  bool Set(std::string key, std::string value);
  std::string Get(std::string key, std::string defaultValue) const;
  // A missing key fails with the error "No such node".
  bool GetRequired(std::string key, std::string& value, std::string& error) const;
  bool GetChildValues(std::string key, std::vector<std::string>& values, std::string& error) const;

 private:
  const std::string m_path;
  mutable std::recursive_mutex m_mutex;
  boost::property_tree::ptree m_tree;
};
