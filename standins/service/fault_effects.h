// What the faults taken for one hit (FaultPlan::Take) do to its reply.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http_reply.h"

namespace backend {

// ret-string, wrong-type, missing-field and set, in the order they were added.
void EditReply(const std::vector<nlohmann::json>& faults, nlohmann::json& reply);
// The game-list fault that applies (the newest one), or null.
const nlohmann::json* GameListFault(const std::vector<nlohmann::json>& faults);
// status, empty-body, not-json, huge-gzip (the newest one of these wins), delay (they add up),
// drip and declared-length.
void ShapeTransport(const std::vector<nlohmann::json>& faults, HttpReply& reply);

}  // namespace backend
