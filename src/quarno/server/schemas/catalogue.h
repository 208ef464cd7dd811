#pragma once
// Which request model validates and describes which tool.

#include <string_view>
#include <vector>

#include "quarno/server/schemas/model.h"

namespace quarno::server::schemas {

struct ToolRequestModel {
  std::string_view tool;
  const Model& model;
};

// The 32 tools that take declared arguments, in tool-list order.
const std::vector<ToolRequestModel>& request_models();

// The tool's request model, or nullptr for a tool without one (index_status,
// get_components, get_tool_performance_stats, get_understanding_stats) and for
// unknown names.
const Model* request_model_for_tool(std::string_view tool);

// The tool's input schema: its request model's schema, or the empty object
// schema. A new value on every call.
Json input_schema_for_tool(std::string_view tool);

// All 64 models (requests, responses and nested records) in declaration order.
const std::vector<const Model*>& all_models();

}  // namespace quarno::server::schemas
