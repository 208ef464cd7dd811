/*
 * Builds and checks Understanding records and renders them for tools. The constructor runs every
 * check, so from_row only converts the columns and lets the constructor reject bad content;
 * to_dict gives the reverse view, with date-times as text. The error messages render the
 * vocabularies and the bad values through frozenset_text and message_text.
 */
#include "quarno/models/understanding.h"

#include <algorithm>
#include <utility>

#include "quarno/common/errors.h"

namespace quarno::models {

namespace {

// A set of words as the error messages show it, frozenset({'a', 'b'}), in
// declaration order.
std::string frozenset_text(const std::array<std::string_view, 4>& words) {
  // For the scopes this gives frozenset({'file', 'class', 'module', 'project'}).
  std::string out = "frozenset({";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ", ";
    out += "'";
    out += words[i];
    out += "'";
  }
  return out + "})";
}

// A JSON value as the error messages show it: text as it is, null as None,
// booleans as True and False, anything else as compact JSON.
std::string message_text(const Json& value) {
  // So a boolean importance reads "Invalid importance: True" and a number 3 reads "Invalid
  // importance: 3".
  switch (value.type()) {
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::null: return "None";
    case Json::value_t::boolean: return value.get<bool>() ? "True" : "False";
    default: return dumps_compact(value);
  }
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

const std::array<std::string_view, 4>& VALID_SCOPES() {
  static constexpr std::array<std::string_view, 4> kWords = {
      UnderstandingScope::FILE, UnderstandingScope::CLASS, UnderstandingScope::MODULE, UnderstandingScope::PROJECT};
  return kWords;
}

const std::array<std::string_view, 4>& VALID_IMPORTANCE_LEVELS() {
  static constexpr std::array<std::string_view, 4> kWords = {
      ImportanceLevel::CRITICAL, ImportanceLevel::HIGH, ImportanceLevel::MEDIUM,
      ImportanceLevel::LOW};
  return kWords;
}

bool is_valid_scope(std::string_view scope) { return contains(VALID_SCOPES(), scope); }

bool is_valid_importance(std::string_view importance) {
  return contains(VALID_IMPORTANCE_LEVELS(), importance);
}

Understanding::Understanding(std::optional<std::int64_t> id, std::string scope, std::string target_path,
               Json understanding, std::optional<std::string> source_hash,
               std::optional<DateTime> created_at, std::optional<DateTime> accessed_at,
               std::int64_t access_count, bool fresh)
    : id_(id),
      scope_(std::move(scope)),
      target_path_(std::move(target_path)),
      understanding_(std::move(understanding)),
      source_hash_(std::move(source_hash)),
      created_at_(std::move(created_at)),
      accessed_at_(std::move(accessed_at)),
      access_count_(access_count),
      fresh_(fresh) {
  if (!is_valid_scope(scope_)) {
    throw ValueError("Invalid scope: " + scope_ + ". Must be one of " +
                     frozenset_text(VALID_SCOPES()));
  }
  if (target_path_.empty()) throw ValueError("target_path cannot be empty");
  // A null understanding, which from_row produces for a null column, fails here.
  if (!understanding_.is_object()) throw ValueError("understanding must be a dictionary");
  if (!understanding_.contains("purpose")) {
    throw ValueError("understanding must contain 'purpose' field");
  }
  if (!understanding_.contains("importance")) {
    throw ValueError("understanding must contain 'importance' field");
  }
  // The key is already known to be present, so this lookup adds no member.
  const Json& importance = understanding_["importance"];
  // The string test comes first, so get_ref is never called on a non-string value, where the JSON
  // library would throw its own error.
  if (!importance.is_string() || !is_valid_importance(importance.get_ref<const std::string&>())) {
    throw ValueError("Invalid importance: " + message_text(importance) + ". Must be one of " +
                     frozenset_text(VALID_IMPORTANCE_LEVELS()));
  }
}

Understanding Understanding::from_row(const Row& row, bool fresh) {
  // The count is checked before any column is read, so a 7-column row fails here rather than in a
  // column reader.
  if (row.size() != 8) {
    throw ValueError("Understanding.from_row requires exactly 8 elements, got " +
                     std::to_string(row.size()));
  }
  constexpr const char* kRecord = "Understanding";
  // Conversions in this order so the first malformed column is the one reported.
  auto created_at = row_optional_datetime(row, 5, kRecord);
  auto accessed_at = row_optional_datetime(row, 6, kRecord);
  Json understanding;
  // row[3] needs no bounds check because the size is already fixed at 8.
  const RowValue& column4 = row[3];
  if (const auto* text = std::get_if<std::string>(&column4)) {
    try {
      understanding = Json::parse(*text);
    } catch (const Json::parse_error& e) {
      // Malformed JSON text becomes a DecodeError carrying the parser's message, not a ValueError.
      throw DecodeError(e.what());
    }
  } else if (const auto* value = std::get_if<Json>(&column4)) {
    understanding = *value;
  } else if (std::holds_alternative<std::monostate>(column4)) {
    understanding = nullptr;
  } else {
    // An integer, real or date-time column gets the same message the constructor uses for a
    // non-object.
    throw ValueError("understanding must be a dictionary");
  }
  // A null target becomes "", which the constructor then rejects as an empty target_path.
  auto target = row_optional_text(row, 2, kRecord);
  // access_count goes through row_int, so a null count throws, while id and source_hash may be
  // null.
  return Understanding(row_optional_int(row, 0, kRecord), row_text(row, 1, kRecord),
                target.value_or(std::string()), std::move(understanding),
                row_optional_text(row, 4, kRecord), std::move(created_at),
                std::move(accessed_at), row_int(row, 7, kRecord), fresh);
}

Json Understanding::to_dict() const {
  auto iso = [](const std::optional<DateTime>& dt) -> Json {
    return dt ? Json(dt->isoformat()) : Json(nullptr);
  };
  // Keys are set in field order; fresh comes from the in-memory value, not from the row.
  Json out = Json::object();
  out["id"] = id_ ? Json(*id_) : Json(nullptr);
  out["scope"] = scope_;
  out["target_path"] = target_path_;
  out["understanding"] = understanding_;
  out["source_hash"] = source_hash_ ? Json(*source_hash_) : Json(nullptr);
  out["created_at"] = iso(created_at_);
  out["accessed_at"] = iso(accessed_at_);
  out["access_count"] = access_count_;
  out["fresh"] = fresh_;
  return out;
}

}  // namespace quarno::models
