// Models of "get_duplicate_code".

#include "quarno/server/schemas/requests.h"
#include "quarno/server/schemas/responses.h"

namespace quarno::server::schemas {

// Builds the request model once in a function-local static, where seven bind entries pair members
// of GetDuplicateCodeRequest with their named fields. kinds and component are or_null with def
// nullptr, and source_only defaults to false.
const RequestModel<GetDuplicateCodeRequest>& GetDuplicateCodeRequest::binding() {
  using R = GetDuplicateCodeRequest;
  // similarity_threshold defaults to 0.7 within ge 0.0 and le 1.0, min_lines to 5 within 1 to 100,
  // and limit to 50 within 1 to 200. offset has ge 0 and no upper bound, so paging with limit 50
  // uses offsets 0, 50, 100 and so on.
  static const RequestModel<R> m{
      "GetDuplicateCodeRequest",
      "Request model for get_duplicate_code tool.\n"
      "\n"
      "Find duplicate/similar code across the codebase using structural analysis.\n"
      "Useful for code review, refactoring, and reducing technical debt.\n"
      "\n"
      "Use this to:\n"
      "    - Find code that should be consolidated into shared utilities\n"
      "    - Identify copy-paste patterns during code review\n"
      "    - Plan DRY improvements across the codebase\n"
      "    - Combine with get_dead_code for comprehensive code quality audits",
      {
          bind(&R::similarity_threshold,
               number_field("similarity_threshold")
                   .def(0.7)
                   .ge(0.0)
                   .le(1.0)
                   .desc("Minimum similarity score (0.0-1.0) to consider as duplicate. Higher "
                         "values = more precise matches, lower values = catch more duplicates.")),
          bind(&R::min_lines,
               integer_field("min_lines")
                   .def(5)
                   .ge(1)
                   .le(100)
                   .desc("Minimum lines of code for a symbol to be considered. Filters "
                         "out trivial getters/setters.")),
          bind(&R::kinds, string_list_field("kinds").or_null().def(nullptr).desc(
                              "Symbol kinds to check (default: function, method). Can include: "
                              "function, method, class.")),
          bind(&R::component,
               string_field("component")
                   .or_null()
                   .def(nullptr)
                   .desc("Filter to a specific component. Use get_components first to "
                         "see available component names.")),
          bind(&R::source_only,
               boolean_field("source_only")
                   .def(false)
                   .desc("Exclude test files (paths containing 'test'). Use to focus on "
                         "production code duplicates - test code often has similar patterns by "
                         "design.")),
          bind(&R::limit, integer_field("limit").def(50).ge(1).le(200).desc(
                              "Maximum number of duplicate groups to return.")),
          bind(&R::offset,
               integer_field("offset").def(0).ge(0).desc("Skip first N groups for pagination.")),
      }};
  return m;
}

// Element record of DuplicateGroup's members list; all five fields are plain, with no def or
// or_null.
const Model& DuplicateMember::model() {
  static const Model m{"DuplicateMember",
                       "Information about a member of a duplicate group.",
                       {
                           string_field("fqn"),
                           string_field("name"),
                           string_field("kind"),
                           string_field("file"),
                           integer_field("lines"),
                       }};
  return m;
}

// Nests DuplicateMember, which is built first through the record_list_field call. avg_similarity
// is a number and member_count an integer.
const Model& DuplicateGroup::model() {
  static const Model m{"DuplicateGroup",
                       "A group of similar/duplicate symbols.",
                       {
                           record_list_field("members", DuplicateMember::model()),
                           number_field("avg_similarity"),
                           integer_field("member_count"),
                       }};
  return m;
}

// Nests DuplicateGroup, which in turn nests DuplicateMember, so a first call here completes
// DuplicateMember, then DuplicateGroup, then this model.
const Model& GetDuplicateCodeResponse::model() {
  // offset appears beside total_count, truncated and has_more, and none of them has a default.
  static const Model m{"GetDuplicateCodeResponse",
                       "Response model for get_duplicate_code tool.",
                       {
                           record_list_field("duplicate_groups", DuplicateGroup::model()),
                           integer_field("total_count"),
                           boolean_field("truncated"),
                           boolean_field("has_more"),
                           integer_field("offset"),
                       }};
  // The same object is returned on every call.
  return m;
}

}  // namespace quarno::server::schemas
