#pragma once
// What becomes of a store found damaged or gone. The index is derived from
// the working tree, so such a store is neither served nor patched: it is set
// aside (one copy kept beside it, "<store>.damaged" with its side files, for
// a look at what went wrong) and a new store made in its place, which a full
// index then fills. The one thing the tree cannot give back, the
// understandings an agent cached, is copied out of the old store as far as it
// can be read, and what could not be read is said.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quarno::storage {

class Repository;

struct StoreRepair {
  // What happened to the store, as it follows "The index store ": "was
  // damaged (database disk image is malformed)", "was removed while in use".
  std::string what_happened;
  std::optional<std::filesystem::path> kept_copy;  // where the old store was set aside
  std::size_t understandings_kept = 0;
  // Said when some or all of the cached understandings could not be read.
  std::optional<std::string> understandings_lost;

  // For logs and for clients, in a few sentences.
  std::string describe() const;
};

// The kept copy's name for a store file.
std::string damaged_copy_path(const std::string& db_path);

// Opens the store as create_repository does; a store that fails the check at
// open (a malformed file, a table or column missing; with `every_page`, any
// page that does not parse too, unless the file is as a run that found its
// pages whole left it: page_check_mark.h) is set aside under the writer lock (waited
// for up to `lock_timeout`, as another run may be making it anew), and a new
// one made; `repair` then says what was done.
std::unique_ptr<Repository> open_store(const std::string& db_path, std::chrono::milliseconds lock_timeout,
                                       std::optional<StoreRepair>& repair, bool every_page = false);

// The store in use was found damaged or removed: its understandings are read
// through this thread's connection (which still reads a removed file), the
// file at its path is set aside, and the store is opened anew there with
// those understandings. No other thread may be using the store, the caller
// holds the writer lock, and the store's directory exists.
StoreRepair repair_store(Repository& repository, std::string what_happened);

}  // namespace quarno::storage
