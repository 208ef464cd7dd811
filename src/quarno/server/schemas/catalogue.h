#pragma once
// Every declared model, for checks that reach all of them; which tool takes
// which request model is said by the tool's registry row (tool_registry.h).

#include <vector>

#include "quarno/server/schemas/model.h"

namespace quarno::server::schemas {

// All 64 models (requests, responses and nested records) in declaration order.
const std::vector<const Model*>& all_models();

}  // namespace quarno::server::schemas
