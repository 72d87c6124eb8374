#pragma once

#include <string>

// The executable's folder as the kit's application reports it, in the system's ANSI code page,
// without a trailing separator ("." while no application object exists). The program's files
// beside the executable are opened through it.
std::string ProgramFolderAnsi();
