#pragma once
// The record of one cached understanding that an agent stored about a file,
// class, module or the whole project.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quarno/common/datetime.h"
#include "quarno/common/json_text.h"
#include "quarno/models/row.h"

namespace quarno::models {

namespace UnderstandingScope {
inline constexpr std::string_view FILE = "file";
inline constexpr std::string_view CLASS = "class";
inline constexpr std::string_view MODULE = "module";
inline constexpr std::string_view PROJECT = "project";
}  // namespace UnderstandingScope

namespace ImportanceLevel {
inline constexpr std::string_view CRITICAL = "critical";
inline constexpr std::string_view HIGH = "high";
inline constexpr std::string_view MEDIUM = "medium";
inline constexpr std::string_view LOW = "low";
}  // namespace ImportanceLevel

// Both vocabularies in declaration order.
const std::array<std::string_view, 4>& VALID_SCOPES();
const std::array<std::string_view, 4>& VALID_IMPORTANCE_LEVELS();
// Exact comparison: case matters.
bool is_valid_scope(std::string_view scope);
bool is_valid_importance(std::string_view importance);

class Understanding {
 public:
  // Throws ValueError when a check fails (scope, target_path, understanding
  // shape, its "purpose" and "importance" keys, the importance word), in that order.
  Understanding(std::optional<std::int64_t> id, std::string scope, std::string target_path,
         Json understanding, std::optional<std::string> source_hash = std::nullopt,
         std::optional<DateTime> created_at = std::nullopt,
         std::optional<DateTime> accessed_at = std::nullopt, std::int64_t access_count = 0,
         bool fresh = true);

  // From the store's 8-column row: id, scope, target_path, understanding (JSON
  // text or value), source_hash, created_at, accessed_at, access_count.
  // `fresh` is computed by the caller and never stored.
  static Understanding from_row(const Row& row, bool fresh = true);

  // The nine keys in field order; date-times as ISO 8601 text or null.
  Json to_dict() const;

  const std::optional<std::int64_t>& id() const { return id_; }
  const std::string& scope() const { return scope_; }
  const std::string& target_path() const { return target_path_; }
  const Json& understanding() const { return understanding_; }
  const std::optional<std::string>& source_hash() const { return source_hash_; }
  const std::optional<DateTime>& created_at() const { return created_at_; }
  const std::optional<DateTime>& accessed_at() const { return accessed_at_; }
  std::int64_t access_count() const { return access_count_; }
  bool fresh() const { return fresh_; }

  bool operator==(const Understanding&) const = default;

 private:
  std::optional<std::int64_t> id_;
  std::string scope_;
  std::string target_path_;
  Json understanding_;
  std::optional<std::string> source_hash_;
  std::optional<DateTime> created_at_;
  std::optional<DateTime> accessed_at_;
  std::int64_t access_count_;
  bool fresh_;
};

}  // namespace quarno::models
