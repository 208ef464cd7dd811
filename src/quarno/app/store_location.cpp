/*
 * Makes the directories for the index store and the error log before either is written. The error
 * log's way is always made under the repository. A store outside the repository only has its
 * parent directory made. A store inside it has each file SQLite and the writer lock use checked,
 * with no link allowed on the way.
 */
#include "quarno/app/store_location.h"

#include <string>
#include <system_error>
#include <vector>

#include "quarno/files/safe_reader.h"
#include "quarno/files/symlink_check.h"
#include "quarno/indexing/error_logger.h"
#include "quarno/storage/writer_lock.h"

namespace quarno::app {

namespace fs = std::filesystem;

namespace {

// Both paths are normalised before they are compared, so dot and dot-dot parts do not decide the
// answer.
bool lies_under(const fs::path& path, const fs::path& root) {
  return quarno::files::lexical_relative(path.lexically_normal(), root.lexically_normal()).has_value();
}

// `file` and the directories on the way from `root`, none of them a link.
void make_way_to(const fs::path& root, const fs::path& file) {
  quarno::files::create_directories_below(root, file.parent_path());
  quarno::files::verify_no_symlinks_below(root, file);
}

}  // namespace

void prepare_store_location(const fs::path& repo_root, const fs::path& db_path) {
  const fs::path store = fs::absolute(db_path).lexically_normal();
  try {
    make_way_to(repo_root, indexing::default_error_log_path(repo_root));
    if (!lies_under(store, repo_root)) {
      std::error_code ec;
      fs::create_directories(store.parent_path(), ec);
      if (ec) throw OSError(ec.value(), store.parent_path().string());
      return;
    }
    const std::string text = store.string();
    // Each side file is checked on its own, because a link could take the place of any one of them
    // even when the directories leading to them hold none.
    for (const std::string& file : {text, text + "-wal", text + "-shm", text + "-journal",
                                    storage::writer_lock_path(text)}) {
      make_way_to(repo_root, file);
    }
  } catch (const quarno::files::SymlinkInPathError& link) {
    throw quarno::files::SymlinkInPathError(
        std::string("refusing to write the index through a symbolic link (") + link.what() +
        "): the index store, its lock and the error log are written only inside the "
        "repository; remove the link");
  }
}

}  // namespace quarno::app
