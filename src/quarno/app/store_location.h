#pragma once
// Where the serve and index commands write: the index store (with SQLite's
// side files and the writer lock beside it) and the error log. Inside the
// repository no part of the way to them may be a symbolic link: the
// repository's committed contents must not steer these writes out of it. A
// store named outside the repository (serve --db) is the user's own choice
// and is taken as it is.

#include <filesystem>

namespace quarno::app {

// Makes the directories of the store and of the error log, refusing any link
// on the way or in the place of one of their files. Throws
// fs::SymlinkInPathError whose message names the link; OSError when a
// directory cannot be made.
void prepare_store_location(const std::filesystem::path& repo_root,
                            const std::filesystem::path& db_path);

}  // namespace quarno::app
