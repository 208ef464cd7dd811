// Reading and parsing one file, without the store; runs on any thread.

#include "quarno/common/address_space.h"
#include "quarno/common/errors.h"
#include "quarno/common/utf8.h"
#include "quarno/engines/languages.h"
#include "quarno/files/symlink_error.h"
#include "quarno/indexing/file_references.h"
#include "quarno/indexing/indexer.h"
#include "quarno/indexing/manifests.h"
#include "quarno/indexing/symbol_words.h"
#include "quarno/models/file.h"

namespace quarno::indexing {

std::optional<std::string> Indexer::relative_text(const fs::path& file_path) const {
  auto relative = quarno::files::lexical_relative(file_path, repo_root);
  if (!relative) return std::nullopt;
  return relative->string();
}

bool Indexer::is_path_within_root(const fs::path& file_path) const {
  // An unresolvable parent is left to the read, which fails with its own OSError.
  return quarno::files::check_within_root(file_path, repo_root) != quarno::files::RootCheck::outside;
}

std::optional<std::string> Indexer::get_language(const fs::path& file_path) const {
  return engines::detect_language(file_path.string());
}

bool Indexer::is_supported(const fs::path& file_path) const {
  return engines::is_supported(file_path.string());
}

quarno::files::FileContent Indexer::read_file_no_follow(const fs::path& file_path) const {
  return quarno::files::read_file_no_follow(file_path, repo_root);
}

ParsedFileResult Indexer::parse_file_only(const fs::path& file_path) const {
  auto failure = [&](std::string error) {
    ParsedFileResult r;
    r.file_path = file_path;
    r.success = false;
    r.error = std::move(error);
    return r;
  };

  // Containment is settled before anything is opened.
  const auto relative = relative_text(file_path);
  if (!relative || !is_path_within_root(file_path)) return failure(PATH_TRAVERSAL_ERROR);

  quarno::files::FileContent content;
  try {
    content = read_file_no_follow(file_path);
  } catch (const quarno::files::SymlinkError&) {
    return failure("symlink");
  } catch (const quarno::files::PathTraversalError&) {
    return failure(PATH_TRAVERSAL_ERROR);
  } catch (const OSError& e) {
    return failure(std::string("read_error: ") + e.what());
  }

  ParsedFileResult r;
  r.file_path = file_path;
  r.content_hash = parse_hash(*relative, content.bytes);
  r.file_mtime = content.mtime;
  r.relative_path = *relative;
  // Content the store holds already keeps its rows (the writer only brings
  // the file's time up to date): parsing it again would be thrown away.
  if (const auto known = known_hashes_.find(r.relative_path);
      known != known_hashes_.end() && known->second == r.content_hash) {
    r.success = true;
    return r;
  }
  r.content = std::move(content.bytes);

  const auto language = get_language(file_path);
  if (!language || !models::is_valid_language(*language)) {
    r.language = language.value_or("");
    r.success = false;
    r.error = "unsupported_language";
    return r;
  }
  r.language = *language;
  try {
    const std::string text = utf8::decode_replace(r.content);
    engines::ParseResult parsed = engine->parse_content(text, r.language, r.relative_path, 0,
                                                        engines::ParseScope::symbols_and_references,
                                                        macros_seen_by(r.relative_path));
    if (!parsed.errors.empty() && !no_parser_languages_.count(r.language)) {
      r.parse_errors = parsed.errors;
    }
    r.reference_sources = reference_sources(parsed);
    r.symbol_words = symbol_words(parsed);
    r.manifest = manifest_facts(r.relative_path, text);
    r.parse_result = std::move(parsed);
  } catch (const std::exception& e) {
    // Memory the parse could not have included: the file fails alone, and
    // the next run tries it again.
    r.parse_result.reset();
    r.parse_errors.clear();
    r.success = false;
    r.error = std::string("parse_error: ") + failure_cause(e);
  }
  return r;
}

}  // namespace quarno::indexing
