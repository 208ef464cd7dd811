#pragma once
// Pieces shared by the read queries: reading a symbol row, running a query
// over many ids in bounded chunks, and matching repository-relative paths
// against shell-style patterns.

#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarno/common/json_text.h"
#include "quarno/models/symbol.h"
#include "quarno/storage/database.h"

namespace quarno::storage::query {

// SQLite's default limit on bound parameters is 999; stay well below it.
inline constexpr std::size_t kChunk = 900;

inline constexpr std::string_view kSymbolColumns =
    "s.id, s.file_id, s.name, s.kind, s.fqn, s.start_line, s.end_line, s.signature, "
    "s.is_export, s.docstring, s.docstring_truncated";
inline constexpr int kSymbolColumnCount = 11;

// The columns of a cached understanding, in the order its from_row takes.
inline constexpr const char* kUnderstandingColumns =
    "id, scope, target_path, understanding, source_hash, created_at, accessed_at, access_count";

inline models::Symbol read_symbol(const Statement& st, int first = 0) {
  models::Symbol s;
  s.id = st.int64(first);
  s.file_id = st.int64(first + 1);
  s.name = st.text(first + 2);
  s.kind = st.text(first + 3);
  s.fqn = st.text(first + 4);
  s.start_line = static_cast<int>(st.int64(first + 5));
  s.end_line = static_cast<int>(st.int64(first + 6));
  s.signature = st.opt_text(first + 7);
  s.is_export = st.int64(first + 8) != 0;
  s.docstring = st.opt_text(first + 9);
  s.docstring_truncated = st.int64(first + 10) != 0;
  return s;
}

// The stored form of a symbol's bases: one per line, NULL when it names none.
inline std::optional<std::string> bases_column(const models::Symbol& s) {
  std::optional<std::string> bases;
  for (const auto& base : s.bases) bases = bases ? *bases + "\n" + base : base;
  return bases;
}

// The non-empty lines of a text stored one item per line (bases, keys).
inline std::vector<std::string> stored_lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// What a file's row says of its symbols, for results kept per file: a run
// that writes any of a file's symbols writes the file's row with the time of
// that write, so a file whose row kept its time and content kept its
// symbols. Read from kFileMarkColumns at `first`.
inline constexpr std::string_view kFileMarkColumns = "indexed_at, content_hash";
inline std::string file_mark(const Statement& st, int first) {
  return st.opt_text(first).value_or("") + "\n" + st.text(first + 1);
}

// The store a change stamp was taken of: its first part numbers the
// connection, and with it the store, apart.
inline std::string store_of(std::string_view change_stamp) {
  return std::string(change_stamp.substr(0, change_stamp.find(':')));
}

// read_symbol's columns followed by the bases column.
inline models::Symbol read_symbol_with_bases(const Statement& st) {
  models::Symbol s = read_symbol(st);
  if (std::optional<std::string> bases = st.opt_text(kSymbolColumnCount)) s.bases = stored_lines(*bases);
  return s;
}

inline std::string placeholders(std::size_t count) {
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ",?";
  return out;
}

// Runs `sql_with_values` ("... IN (%s) ...") over the values in chunks;
// `on_row` sees every row. Values are bound, never spliced.
template <class T, class OnRow>
void for_each_in_chunks(Database& db, std::string_view sql_with_values,
                        const std::vector<T>& values, OnRow on_row) {
  const auto mark = sql_with_values.find("%s");
  for (std::size_t begin = 0; begin < values.size(); begin += kChunk) {
    const std::size_t end = std::min(values.size(), begin + kChunk);
    std::string sql(sql_with_values.substr(0, mark));
    sql += placeholders(end - begin);
    sql += sql_with_values.substr(mark + 2);
    Statement st = db.prepare(sql);
    for (std::size_t i = begin; i < end; ++i) st.bind(static_cast<int>(i - begin) + 1, values[i]);
    while (st.step()) on_row(st);
  }
}

// Shell-style pattern over repository-relative paths: "**" spans directories,
// "*" and "?" stay within one, "[...]" is a character class. A pattern without
// "/" is matched against the file name alone, at any depth.
class PathGlob {
 public:
  explicit PathGlob(std::string_view pattern)
      : name_only_(pattern.find('/') == std::string_view::npos),
        regex_(translate(pattern), RE2::Quiet) {}

  bool ok() const { return regex_.ok(); }
  bool matches(std::string_view path) const {
    if (name_only_) {
      const auto cut = path.find_last_of('/');
      if (cut != std::string_view::npos) path = path.substr(cut + 1);
    }
    return RE2::FullMatch(path, regex_);
  }

 private:
  static std::string translate(std::string_view p) {
    std::string re;
    for (std::size_t i = 0; i < p.size(); ++i) {
      const char c = p[i];
      if (c == '*') {
        if (i + 1 < p.size() && p[i + 1] == '*') {
          ++i;
          if (i + 1 < p.size() && p[i + 1] == '/') {
            ++i;
            re += "(?:.*/)?";
          } else {
            re += ".*";
          }
        } else {
          re += "[^/]*";
        }
      } else if (c == '?') {
        re += "[^/]";
      } else if (c == '[') {
        const auto close = p.find(']', i + 2);
        if (close == std::string_view::npos) {
          re += "\\[";
          continue;
        }
        std::string body(p.substr(i + 1, close - i - 1));
        if (!body.empty() && body[0] == '!') body[0] = '^';
        re += '[';
        for (char b : body) {
          if (b == '\\' || b == '[') re += '\\';
          re += b;
        }
        re += ']';
        i = close;
      } else {
        re += RE2::QuoteMeta(std::string_view(&p[i], 1));
      }
    }
    return re;
  }

  bool name_only_;
  RE2 regex_;
};

// The directories that every match of a path pattern starts with ("src/"
// for "src/**/*.py"); "" when the pattern may match at any depth.
inline std::string literal_prefix(std::string_view pattern) {
  if (pattern.find('/') == std::string_view::npos) return "";
  const auto special = pattern.find_first_of("*?[");
  const std::string_view head = pattern.substr(0, special);
  const auto cut = head.find_last_of('/');
  return cut == std::string_view::npos ? "" : std::string(head.substr(0, cut + 1));
}

// A repository-relative path as agents tend to write it ("./src/a.py").
inline std::string normalise_relative(std::string path) {
  while (path.starts_with("./")) path.erase(0, 2);
  return path;
}

// The parent directory of a repository-relative path ("" at the top).
inline std::string_view parent_dir(std::string_view path) {
  const auto cut = path.find_last_of('/');
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

// The kinds a type hierarchy walks and similar-symbol search groups together.
inline const std::vector<std::string>& type_kinds() {
  static const std::vector<std::string> kinds{"class", "interface", "type", "enum", "struct", "trait"};
  return kinds;
}

inline bool is_type_kind(const std::string& kind) {
  const auto& kinds = type_kinds();
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace quarno::storage::query
