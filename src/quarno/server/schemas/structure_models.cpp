// Models of "get_components", "get_api_endpoints" and "get_dependencies".

#include "quarno/server/schemas/requests.h"
#include "quarno/server/schemas/responses.h"

namespace quarno::server::schemas {

// Built once on the first call as a function-local static, so every caller gets the same Model by
// reference; name is the only field with no default, while the two nullable strings default to
// null and both counts to 0.
const Model& ComponentInfoResponse::model() {
  static const Model m{"ComponentInfoResponse",
                       "Component information for API responses.",
                       {
                           string_field("name"),
                           string_field("layer").or_null().def(nullptr),
                           string_field("path_pattern").or_null().def(nullptr),
                           integer_field("file_count").def(0),
                           integer_field("symbol_count").def(0),
                       }};
  return m;
}

// The components list refers to ComponentInfoResponse's model, so that static is constructed
// first, during this one's initialisation.
const Model& GetComponentsResponse::model() {
  static const Model m{"GetComponentsResponse",
                       "Response model for get_components tool.",
                       {
                           record_list_field("components", ComponentInfoResponse::model()),
                       }};
  return m;
}

// Each bind() checks its member when this static is built, so kind must stay OptString and limit
// std::int64_t; otherwise the first call throws std::logic_error and the next call tries to build
// the static again.
const RequestModel<GetApiEndpointsRequest>& GetApiEndpointsRequest::binding() {
  using R = GetApiEndpointsRequest;
  // The table is the only place limit's default of 50 and its bounds of 1 and 200 are recorded;
  // the struct member's {} initialiser only matters until parse() assigns it.
  static const RequestModel<R> m{
      "GetApiEndpointsRequest",
      "Request model for get_api_endpoints tool.\n"
      "\n"
      "Find public interfaces, controllers, and exported functions that serve as API entry "
      "points.\n"
      "Useful for understanding how to interact with the codebase from outside.\n"
      "\n"
      "Detects:\n"
      "    - Controller classes (e.g., UserController, AuthController)\n"
      "    - HTTP route handlers with decorators (@GetMapping, [HttpGet], etc.)\n"
      "    - Exported functions in api/ directories",
      {
          bind(&R::kind, string_field("kind").or_null().def(nullptr).desc(
                             "Filter by symbol kind: 'class' for controllers, 'function'/'method' "
                             "for individual handlers. Omit to get all API endpoints.")),
          bind(&R::limit, integer_field("limit").def(50).ge(1).le(200).desc(
                              "Maximum results. Increase for large APIs.")),
      }};
  return m;
}

// fqn, name, kind, file and line carry no default, while signature and component are nullable and
// default to null.
const Model& ApiEndpointInfo::model() {
  static const Model m{"ApiEndpointInfo",
                       "API endpoint/exported symbol information.",
                       {
                           string_field("fqn"),
                           string_field("name"),
                           string_field("kind"),
                           string_field("file"),
                           integer_field("line"),
                           string_field("signature").or_null().def(nullptr),
                           string_field("component").or_null().def(nullptr),
                       }};
  return m;
}

const Model& GetApiEndpointsResponse::model() {
  static const Model m{"GetApiEndpointsResponse",
                       "Response model for get_api_endpoints tool.",
                       {
                           record_list_field("endpoints", ApiEndpointInfo::model()),
                       }};
  return m;
}

// All three fields, the integer count included, are declared with no default and no nullability.
const Model& DependencyInfo::model() {
  static const Model m{"DependencyInfo",
                       "Component dependency information.",
                       {
                           string_field("source"),
                           string_field("target"),
                           integer_field("count"),
                       }};
  return m;
}

// The single nullable component field binds to the OptString member; per its description, null
// means dependencies from every component are shown.
const RequestModel<GetDependenciesRequest>& GetDependenciesRequest::binding() {
  using R = GetDependenciesRequest;
  static const RequestModel<R> m{
      "GetDependenciesRequest",
      "Request model for get_dependencies tool.\n"
      "\n"
      "Analyze how components depend on each other within the codebase.\n"
      "Useful for understanding coupling, identifying circular dependencies,\n"
      "and planning architectural changes.\n"
      "\n"
      "Use AFTER get_components to see what components exist.",
      {
          bind(&R::component,
               string_field("component")
                   .or_null()
                   .def(nullptr)
                   .desc("Filter to show only dependencies FROM this component. Omit to "
                         "see all cross-component dependencies.")),
      }};
  return m;
}

const Model& GetDependenciesResponse::model() {
  static const Model m{"GetDependenciesResponse",
                       "Response model for get_dependencies tool.",
                       {
                           record_list_field("dependencies", DependencyInfo::model()),
                       }};
  return m;
}

}  // namespace quarno::server::schemas
