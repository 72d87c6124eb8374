#pragma once

// The catalogue load's messages (UTF-8).
constexpr const char* kCatalogueNetworkFailure = "数据为空,检查网络";
constexpr const char* kCatalogueParseFailure = "登录失败,解析数据失败";
