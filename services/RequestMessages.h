#pragma once

// The text the API requests show when a request got no reply (UTF-8).
constexpr const char* kNetworkFailure = "网络错误";
