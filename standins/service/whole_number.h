// Counts, times and indexes in control requests: JSON integers from 0 up, whether the JSON
// library holds them as signed or unsigned.
#pragma once

#include <nlohmann/json.hpp>

namespace backend {

inline bool IsWholeNumber(const nlohmann::json& value) { return value.is_number_integer() && value >= 0; }

}  // namespace backend
