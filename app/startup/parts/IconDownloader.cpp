#include "StartupParts.h"

std::unique_ptr<CStartupObject> CreateIconDownloader() { return nullptr; }
