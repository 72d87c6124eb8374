#pragma once

#include <windows.h>

// The program: one instance, its skin and settings, the loading window and then, once the
// catalogue arrived, the main window. -1 when another instance runs, else the result of the last
// message loop that ran.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand);
