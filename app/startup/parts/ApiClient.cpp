#include "StartupParts.h"

std::unique_ptr<CStartupObject> CreateApiClient() { return nullptr; }
