// force_reindex: checks the requested paths, marks the server as indexing and
// runs a full index of the files they name in the background while the server
// keeps answering other calls.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/files/safe_reader.h"
#include "quarno/files/symlink_check.h"
#include "quarno/indexing/indexer.h"
#include "quarno/server/schemas/requests.h"
#include "quarno/server/schemas/responses.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/repository.h"
#include "quarno/storage/schema.h"
#include "quarno/storage/writer_lock.h"

namespace quarno::server {

namespace fs = std::filesystem;

namespace {

// Every answer echoes the request's clear_existing, so a client can tell
// which kind of run it asked for; a failure's cause goes in `error`.
Json reindex_answer(const char* status, const char* message, bool clear_existing,
                    const std::optional<std::string>& error = std::nullopt) {
  Json values{{"status", status}, {"message", message}, {"clear_existing", clear_existing}};
  if (error) values["error"] = *error;
  return schemas::build_record<schemas::ForceReindexResponse>(values);
}

constexpr const char* kFailed = "Reindex operation failed";

// A refusal of one requested path; the whole request is answered with it.
struct Refused {
  const char* message;
};

// The files among `discovered` (what discovery takes of the targets, so no
// ignored, skipped or linked file) that the requested paths name: a file itself, or every
// such file below a directory. In request order, a file named twice listed
// twice.
std::vector<fs::path> requested_files(const std::vector<fs::path>& targets,
                                      const std::vector<fs::path>& discovered) {
  std::vector<std::string> known;
  known.reserve(discovered.size());
  for (const auto& path : discovered) known.push_back(path.string());
  std::sort(known.begin(), known.end());
  std::vector<fs::path> files;
  for (const auto& target : targets) {
    const std::string text = target.string();
    if (std::binary_search(known.begin(), known.end(), text)) {
      files.emplace_back(text);
      continue;
    }
    const std::string below = text.ends_with('/') ? text : text + "/";
    for (auto it = std::lower_bound(known.begin(), known.end(), below);
         it != known.end() && it->starts_with(below); ++it) {
      files.emplace_back(*it);
    }
  }
  return files;
}

// The requested paths resolved (relative ones are taken under the root), in
// request order; throws Refused.
std::vector<fs::path> collect_paths(const std::vector<std::string>& requested, const fs::path& root) {
  std::vector<fs::path> targets;
  for (const auto& text : requested) {
    fs::path path(text);
    if (!path.is_absolute()) path = root / path;
    try {
      quarno::files::verify_no_symlinks_in_path(path);
    } catch (const ValueError&) {
      throw Refused{"Symlinks are not allowed in paths"};
    }
    const fs::path resolved = fs::weakly_canonical(fs::absolute(path));
    try {
      quarno::files::verify_no_symlinks_in_path(resolved);
    } catch (const ValueError&) {
      throw Refused{"Symlinks are not allowed in paths"};
    }
    if (!quarno::files::lexical_relative(resolved, root)) throw Refused{"Path outside repository"};
    targets.push_back(resolved);
  }
  return targets;
}

}  // namespace

Json ToolServer::handle_force_reindex(const Json& arguments) {
  const auto request = schemas::ForceReindexRequest::from_arguments(arguments);
  if (!repo_root) {
    return reindex_answer("failed", "Repository root not configured. Cannot perform reindex.",
                          request.clear_existing);
  }
  // One writer per store: while a run goes on (this server's, or another
  // process's holding the writer lock), or the store is put back in place,
  // nothing is started or cleared. A lock that cannot even be made (a
  // read-only or full store folder) is the answer's cause.
  try {
    if (indexing_active() || !storage::WriterLock::try_acquire(repository.db_path())) {
      return reindex_answer("in_progress", "An indexing run is already in progress.", request.clear_existing);
    }
  } catch (const OperationalError& failure) {
    return reindex_answer("failed", kFailed, request.clear_existing, failure.what());
  }

  std::optional<std::vector<fs::path>> targets;
  if (request.paths && !request.paths->empty()) {
    try {
      targets = collect_paths(*request.paths, *repo_root);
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
  } catch (const std::exception& failure) {
    // No run will end this "indexing": report the failure in the status too.
    note_run_failure(failure.what());
    return reindex_answer("failed", kFailed, request.clear_existing, failure.what());
  }

  try {
    RunLog log;
    log.completed = [indexer]() {
      tool_server_logger()->info("Reindex completed: {} files processed, {} symbols added",
                     indexer->stats.files_processed, indexer->stats.symbols_added);
    };
    log.failed = [](const std::string& what) { tool_server_logger()->error("Background reindex failed: {}", what); };
    // Named paths are indexed only as far as discovery would take them, so a
    // request cannot bring ignored, skipped or linked files into the index.
    const bool clear_existing = request.clear_existing;
    storage::Database& db = repository.db();
    start_indexing_run(
        indexer,
        [indexer, targets, clear_existing, &db](std::stop_token) {
          // Storing everything again is asked of a store that answers
          // wrongly: a page that does not parse is found first, and the
          // store is then made anew (store_recovery.h) instead.
          if (clear_existing) storage::check_pages(db);
          if (!targets) {
            indexer->full_index();
          } else {
            indexer->full_index(requested_files(*targets, indexer->discover_files(*targets)));
          }
        },
        true, std::move(log));
    return reindex_answer("accepted", "Reindexing started in background.", request.clear_existing);
  } catch (const std::exception& failure) {
    tool_server_logger()->error("Reindex failed: {}", failure.what());
    note_run_failure(failure.what());
    return reindex_answer("failed", kFailed, request.clear_existing, failure.what());
  }
}

}  // namespace quarno::server
