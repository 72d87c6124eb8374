// The icon downloader registers this id and name; no event class exists for it and nothing
// fires it.
#pragma once

#include "ResultEvent.h"

constexpr int kEventDownloadicoFinishId = 10010005;
constexpr const char16_t* kEventDownloadicoFinishName = RESULT_EVENT_NAME_TEXT(EventDownloadicoFinish);
