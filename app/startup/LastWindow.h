// What the run lets go of once its last window is gone, before the shutdown steps.
#pragma once

#include <windows.h>

// UI thread. The service's transfers in flight are aborted, so that a backend slow to answer
// holds no exit (each ends within about a second); and the single-instance mutex (null when
// there was none) is released and closed, so that a start meanwhile is the only instance and
// opens its own loading window instead of asking this run, which has no window left to show.
void LetGoAfterLastWindow(HANDLE instanceMutex);
