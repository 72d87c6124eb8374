#include "StartupParts.h"

std::unique_ptr<IStartupWindow> CreateMainWindow() { return nullptr; }
