// Test-mapping tools: the tests of a source file and the sources of a test
// file. Each answer is checked against the tool's response record.

#include "quarno/files/request_path.h"
#include "quarno/server/schemas/requests.h"
#include "quarno/server/schemas/responses.h"
#include "quarno/server/tool_server.h"
#include "quarno/tools/test_mapping.h"

namespace quarno::server {

Json ToolServer::handle_get_tests_for(const Json& arguments) {
  const auto request = schemas::GetTestsForRequest::from_arguments(arguments);
  return schemas::build_record<schemas::GetTestsForResponse>(tools::handle_get_tests_for(
      repository, quarno::files::request_path(request.path, repo_root), request.include_indirect));
}

Json ToolServer::handle_get_code_for_test(const Json& arguments) {
  const auto request = schemas::GetCodeForTestRequest::from_arguments(arguments);
  return schemas::build_record<schemas::GetCodeForTestResponse>(
      tools::handle_get_code_for_test(repository, quarno::files::request_path(request.path, repo_root)));
}

}  // namespace quarno::server
