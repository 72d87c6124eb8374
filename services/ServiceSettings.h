// Where the service lives and how long a request may take: Config/service.ini in the program
// folder, section [service], with the environment overriding the endpoints and the trusted
// authority. Read anew at each use (a small file), so the file and the environment as they
// stand when a request or connection starts apply.
#pragma once

#include <string>

struct ServiceSettings {
  std::string apiBaseUrl = "http://127.0.0.1:18380/";
  std::string accSocketUrl = "ws://127.0.0.1:18380/acc";
  std::string caFile;  // empty: the system's store
  long connectTimeoutSeconds = 15;
  // The whole of one API request, and of one icon or avatar download, connection included.
  long apiTimeoutSeconds = 60;
  long downloadTimeoutSeconds = 30;
  // A transfer that moves less than the limit for that long is given up.
  long lowSpeedLimitBytesPerSecond = 1024;
  long lowSpeedTimeSeconds = 20;
};

// The settings of the file at path, over the defaults (a missing file or key keeps its
// default; a limit that is no positive number too), then the environment's overrides
// PARVO_API_BASE_URL, PARVO_ACC_SOCKET_URL and PARVO_API_CA_FILE.
ServiceSettings LoadServiceSettings(const std::string& path);

// The program's settings: Config/service.ini beside the executable.
ServiceSettings GetServiceSettings();
