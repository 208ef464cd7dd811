// force_reindex: checks and expands the requested paths, marks the server as
// indexing and runs a full index of them in the background while the server
// keeps answering other calls.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/engines/languages.h"
#include "quarno/fs/safe_reader.h"
#include "quarno/fs/symlink_check.h"
#include "quarno/indexing/indexer.h"
#include "quarno/server/schemas/requests.h"
#include "quarno/server/schemas/responses.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/repository.h"
#include "quarno/storage/writer_lock.h"

namespace quarno::server {

namespace fs = std::filesystem;

namespace {

// Every answer echoes the request's clear_existing, so a client can tell
// which kind of run it asked for.
Json reindex_answer(const char* status, const char* message, bool clear_existing) {
  return schemas::build_record<schemas::ForceReindexResponse>(
      Json{{"status", status}, {"message", message}, {"clear_existing", clear_existing}});
}

// A refusal of one requested path; the whole request is answered with it.
struct Refused {
  const char* message;
};

// The regular files below `dir` whose names end with a known extension, in
// the order of the language table (language by language, extension by
// extension), sorted by path within one extension. A file whose name ends
// with two listed extensions is listed once for each. Links are neither
// taken nor followed; unreadable directories are passed over.
std::vector<fs::path> expand_directory(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_regular_file(type_ec) && !it->is_symlink(type_ec)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::vector<fs::path> matched;
  for (const auto& [language, extensions] : engines::LANGUAGE_EXTENSIONS()) {
    for (const auto& extension : extensions) {
      for (const auto& file : files) {
        if (file.filename().string().ends_with(extension)) matched.push_back(file);
      }
    }
  }
  return matched;
}

// The files to index for the requested paths (relative ones are taken under
// the root), in request order and with repeats; throws Refused.
std::vector<fs::path> collect_paths(const std::vector<std::string>& requested, const fs::path& root) {
  std::vector<fs::path> index_paths;
  for (const auto& text : requested) {
    fs::path path(text);
    if (!path.is_absolute()) path = root / path;
    try {
      quarno::fs::verify_no_symlinks_in_path(path);
    } catch (const ValueError&) {
      throw Refused{"Symlinks are not allowed in paths"};
    }
    const fs::path resolved = fs::weakly_canonical(fs::absolute(path));
    try {
      quarno::fs::verify_no_symlinks_in_path(resolved);
    } catch (const ValueError&) {
      throw Refused{"Symlinks are not allowed in paths"};
    }
    if (!quarno::fs::lexical_relative(resolved, root)) throw Refused{"Path outside repository"};
    if (fs::is_regular_file(resolved)) {
      index_paths.push_back(resolved);
    } else if (fs::is_directory(resolved)) {
      for (auto& file : expand_directory(resolved)) index_paths.push_back(std::move(file));
    }
  }
  return index_paths;
}

}  // namespace

Json Zelvor::handle_force_reindex(const Json& arguments) {
  const auto request = schemas::ForceReindexRequest::from_arguments(arguments);
  if (!repo_root) {
    return reindex_answer("failed", "Repository root not configured. Cannot perform reindex.",
                          request.clear_existing);
  }
  // One writer per store: while a run goes on (this server's, or another
  // process's holding the writer lock) nothing is started or cleared.
  const bool running_here = std::any_of(indexing_runs_.begin(), indexing_runs_.end(),
                                        [](const auto& run) { return run && !run->done(); });
  if (running_here || !storage::WriterLock::try_acquire(repository.db_path())) {
    return reindex_answer("in_progress", "An indexing run is already in progress.", request.clear_existing);
  }

  std::optional<std::vector<fs::path>> index_paths;
  if (request.paths && !request.paths->empty()) {
    try {
      index_paths = collect_paths(*request.paths, *repo_root);
    } catch (const Refused& refused) {
      return reindex_answer("failed", refused.message, request.clear_existing);
    }
  }

  set_status("indexing", branch_, 0);
  std::shared_ptr<indexing::Indexer> indexer;
  try {
    indexer = std::make_shared<indexing::Indexer>(repository, *repo_root);
    // Clearing means every file is stored again and every link made again;
    // it happens in place, so queries keep their answers until the new rows
    // are in.
    indexer->set_rewrite_all(request.clear_existing);
  } catch (...) {
    // No run will end this "indexing": report the failure in the status too.
    set_status("error", branch_, 0);
    throw;
  }

  try {
    RunLog log;
    log.completed = [indexer]() {
      zelvor_logger()->info("Reindex completed: {} files processed, {} symbols added",
                     indexer->stats.files_processed, indexer->stats.symbols_added);
    };
    log.failed = [](const std::string& what) { zelvor_logger()->error("Background reindex failed: {}", what); };
    start_indexing_run(
        indexer, [indexer, index_paths](std::stop_token) { indexer->full_index(index_paths); }, true,
        std::move(log));
    return reindex_answer("accepted", "Reindexing started in background.", request.clear_existing);
  } catch (const std::exception& failure) {
    zelvor_logger()->error("Reindex failed: {}", failure.what());
    set_status("error", branch_, 0);
    return reindex_answer("failed", "Reindex operation failed", request.clear_existing);
  }
}

}  // namespace quarno::server
