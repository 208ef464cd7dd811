// get_duplicate_code: the duplicate search, its answer copied into the
// tool's response record.

#include "quarno/server/schemas/requests.h"
#include "quarno/server/schemas/responses.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/repository.h"
#include "quarno/tools/duplicate_code.h"

namespace quarno::server {

Json ToolServer::handle_get_duplicate_code(const Json& arguments) {
  const auto request = schemas::GetDuplicateCodeRequest::from_arguments(arguments);
  // The duplicate search reads symbol bodies from this server's working tree.
  repository.set_working_tree_root(repo_root);
  const Json result = tools::handle_get_duplicate_code(
      repository, request.similarity_threshold, request.min_lines, request.kinds, request.component,
      request.source_only, request.limit, request.offset);

  // Only the record's keys are taken, each read where it must be present.
  Json groups = Json::array();
  for (const auto& group : result.at("duplicate_groups")) {
    Json members = Json::array();
    for (const auto& member : group.at("members")) {
      members.push_back(Json{{"fqn", member.at("fqn")},
                             {"name", member.at("name")},
                             {"kind", member.at("kind")},
                             {"file", member.at("file")},
                             {"lines", member.at("lines")}});
    }
    groups.push_back(Json{{"members", std::move(members)},
                          {"avg_similarity", group.at("avg_similarity")},
                          {"member_count", group.at("member_count")}});
  }
  Json values{{"duplicate_groups", std::move(groups)}};
  values["total_count"] = result.at("total_count");
  values["truncated"] = result.at("truncated");
  values["has_more"] = result.at("has_more");
  values["offset"] = result.at("offset");
  Json answer = schemas::build_record<schemas::GetDuplicateCodeResponse>(values);
  // A search cut short by its work budget says so: its counts are a lower
  // bound, and the hint says what narrows it.
  for (const char* key : {"total_is_lower_bound", "hint"}) {
    if (result.contains(key)) answer[key] = result.at(key);
  }
  return answer;
}

}  // namespace quarno::server
