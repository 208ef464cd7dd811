#include "quarno/storage/database.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <utility>

#include "quarno/common/cancellation.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/storage/search_fold.h"
#include "quarno/storage/writer_lock.h"

namespace quarno::storage {

namespace {

// BookkeepingWrites alive on this thread.
thread_local int bookkeeping_depth = 0;

constexpr int kBusyTimeoutMs = 30000;
// Texts built with a variable number of placeholders would otherwise grow the
// cache without bound; past this many, new texts are compiled per use.
constexpr std::size_t kMaxCachedStatements = 256;
// A writer that changes the schema several times in a row (a run pausing or
// resuming its indexes and triggers) can outpace SQLite's own recompiling of
// a reader's statement: a search index's table then fails to open with
// SQLITE_SCHEMA. Each attempt reads a newer schema, so a few more settle it.
constexpr int kSchemaRetries = 20;
// The cache and mmap sizes keep the writer's index pages in memory instead of
// re-reading them per lookup; sorts and temporary tables stay in memory.
constexpr const char* kMemorySettings = "PRAGMA cache_size=-65536; PRAGMA temp_store=MEMORY;";
constexpr const char* kMapping = "PRAGMA mmap_size=268435456;";
// Reading a whole store of millions of rows: every page read through the
// mapping would stay in the process's memory, a sort in memory grows with
// the table it sorts, and a cache page read once is not read again. Read
// pages go through the system's file cache, sorts past the cache spill to
// temporary files.
constexpr const char* kBoundedMemorySettings =
    "PRAGMA cache_size=-16384; PRAGMA mmap_size=0; PRAGMA temp_store=FILE;";
// Writing a run's parsed files: the pages it writes would fill the whole
// cache and stay there beside the parses; what it reads again comes through
// the mapping.
constexpr const char* kBoundedWriteSettings = "PRAGMA cache_size=-16384;";

// How many virtual-machine steps a query takes between two looks at the
// thread's stop request: often enough to stop a long query within
// milliseconds, rarely enough to cost nothing measurable.
constexpr int kStepsBetweenStopChecks = 10000;

int interrupt_when_cancelled(void*) { return cancellation_requested() ? 1 : 0; }

// A failure that says the file itself is malformed: a page that does not
// parse, or a schema without a table or column the queries name (every
// statement is ours, so such a name is never a caller's mistake).
bool shows_file_malformed(int rc, std::string_view message) {
  const int primary = rc & 0xff;
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) return true;
  return primary == SQLITE_ERROR &&
         (message.starts_with("no such table") || message.starts_with("no such column"));
}

// Failures of the store as a whole rather than of one statement's rows.
bool shows_store_unavailable(int rc) {
  switch (rc & 0xff) {
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void throw_failure(int rc, const std::string& message, Database* owner) {
  if ((rc & 0xff) == SQLITE_CONSTRAINT) throw IntegrityError(message);
  if (shows_file_malformed(rc, message)) {
    if (owner) owner->note_damage(message);
    throw StoreDamaged(message);
  }
  // A read or write of the file that failed may mean it is gone: its
  // owner looks at it.
  if (owner && (rc & 0xff) == SQLITE_IOERR) owner->note_trouble();
  if (shows_store_unavailable(rc)) throw StoreUnavailable(message);
  throw OperationalError(message);
}

// SQLite's words say what failed; the system's say why ("No space left on
// device", "Read-only file system").
std::string with_system_cause(sqlite3* db, int rc, std::string message) {
  if (const int system = db ? sqlite3_system_errno(db) : 0; system != 0 && shows_store_unavailable(rc)) {
    message += std::string(" (") + std::strerror(system) + ")";
  }
  return message;
}

[[noreturn]] void raise_sqlite(sqlite3* db, int rc, Database* owner) {
  // A query interrupted by a stop request ends the work, not as a failure.
  if ((rc & 0xff) == SQLITE_INTERRUPT && cancellation_requested()) throw Cancelled{};
  throw_failure(rc, with_system_cause(db, rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)), owner);
}

void check(sqlite3* db, Database* owner, int rc) {
  if (rc != SQLITE_OK) raise_sqlite(db, rc, owner);
}

void exec_plain(sqlite3* db, const char* sql, Database* owner = nullptr) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string message = with_system_cause(db, rc, err ? err : sqlite3_errstr(rc));
    sqlite3_free(err);
    throw_failure(rc, message, owner);
  }
}

int compile(sqlite3* db, std::string_view sql, unsigned flags, sqlite3_stmt** stmt) {
  int rc = SQLITE_SCHEMA;
  for (int attempt = 0; rc == SQLITE_SCHEMA && attempt < kSchemaRetries; ++attempt) {
    sqlite3_finalize(*stmt);
    *stmt = nullptr;
    rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, stmt, nullptr);
  }
  return rc;
}

}  // namespace

// ---------------------------------------------------------------- Statement

Statement::Statement(sqlite3* db, std::string_view sql, Database* owner) : db_(db), owner_(owner) {
  int rc = compile(db, sql, 0, &stmt_);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    raise_sqlite(db, rc, owner);
  }
}

Statement::Statement(sqlite3* db, std::shared_ptr<CachedStatement> cached, Database* owner)
    : db_(db), stmt_(cached->stmt), cached_(std::move(cached)), owner_(owner) {
  cached_->busy = true;
}

Statement::~Statement() {
  if (!stmt_) return;
  if (!cached_ || cached_->orphaned) {
    sqlite3_finalize(stmt_);
    return;
  }
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  cached_->busy = false;
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      cached_(std::move(other.cached_)),
      owner_(other.owner_) {}

Statement& Statement::bind(int index, std::nullptr_t) {
  check(db_, owner_, sqlite3_bind_null(stmt_, index));
  return *this;
}
Statement& Statement::bind(int index, std::int64_t value) {
  check(db_, owner_, sqlite3_bind_int64(stmt_, index, value));
  return *this;
}
Statement& Statement::bind(int index, double value) {
  check(db_, owner_, sqlite3_bind_double(stmt_, index, value));
  return *this;
}
Statement& Statement::bind(int index, std::string_view value) {
  check(db_, owner_,
        sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind_blob(int index, std::string_view value) {
  check(db_, owner_, sqlite3_bind_blob64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT));
  return *this;
}

BookkeepingWrites::BookkeepingWrites() { ++bookkeeping_depth; }
BookkeepingWrites::~BookkeepingWrites() { --bookkeeping_depth; }

bool Statement::step() {
  const bool counted = owner_ != nullptr && bookkeeping_depth == 0 && !sqlite3_stmt_readonly(stmt_);
  const std::int64_t before = counted ? sqlite3_total_changes64(db_) : 0;
  int rc = sqlite3_step(stmt_);
  // A changed schema stops a statement before its first row or write, so
  // running it again from the start repeats nothing.
  for (int attempt = 1; rc == SQLITE_SCHEMA && attempt < kSchemaRetries; ++attempt) {
    sqlite3_reset(stmt_);
    rc = sqlite3_step(stmt_);
  }
  // A row of a writing statement is a row written (RETURNING); its count
  // of changes comes only once it is done.
  if (counted) owner_->count_rows_written(rc == SQLITE_ROW ? 1 : sqlite3_total_changes64(db_) - before);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  raise_sqlite(db_, rc, owner_);
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
int Statement::column_type(int column) const { return sqlite3_column_type(stmt_, column); }
bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}
std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }
std::string Statement::text(int column) const {
  const auto* data = sqlite3_column_text(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  if (!data) return {};
  return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}
std::string Statement::blob(int column) const {
  const auto* data = sqlite3_column_blob(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  if (!data) return {};
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}
std::optional<std::string> Statement::opt_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

// -------------------------------------------------------------- Transaction

Transaction::Transaction(Database& db) : db_(&db) {
  Database::Connection& conn = db.thread_connection();
  conn_ = conn.handle;
  level_ = conn.depth + 1;
  if (level_ == 1) {
    exec_plain(conn_, "BEGIN IMMEDIATE", db_);
  } else {
    exec_plain(conn_, ("SAVEPOINT quarno_sp_" + std::to_string(level_)).c_str(), db_);
  }
  conn.depth = level_;
}

Transaction::Transaction(Transaction&& other) noexcept
    : db_(other.db_), conn_(other.conn_), level_(other.level_), done_(other.done_) {
  other.done_ = true;
}

Transaction::~Transaction() {
  if (done_) return;
  try {
    rollback();
  } catch (const std::exception& e) {
    get_logger("storage")->error("Rollback failed: {}", e.what());
  }
}

void Transaction::commit() {
  if (done_) return;
  Database::Connection& conn = db_->thread_connection();
  if (level_ == 1) {
    exec_plain(conn_, "COMMIT", db_);
  } else {
    exec_plain(conn_, ("RELEASE SAVEPOINT quarno_sp_" + std::to_string(level_)).c_str(), db_);
  }
  done_ = true;
  conn.depth = level_ - 1;
}

void Transaction::rollback() {
  if (done_) return;
  done_ = true;
  Database::Connection& conn = db_->thread_connection();
  conn.depth = level_ - 1;
  if (level_ == 1) {
    // SQLite may already have rolled back on its own (e.g. after SQLITE_FULL).
    if (!sqlite3_get_autocommit(conn_)) exec_plain(conn_, "ROLLBACK", db_);
  } else {
    std::string name = "quarno_sp_" + std::to_string(level_);
    exec_plain(conn_, ("ROLLBACK TO SAVEPOINT " + name).c_str(), db_);
    exec_plain(conn_, ("RELEASE SAVEPOINT " + name).c_str(), db_);
  }
}

// ----------------------------------------------------------------- Database

Database::Database(std::string path) : path_(std::move(path)) {}

Database::~Database() { close(); }

bool Database::tracks_file() const {
  return !path_.empty() && path_ != ":memory:" && !path_.starts_with("file:");
}

std::unique_ptr<Database::Connection> Database::open_connection() {
  bool opened_before = false;
  if (tracks_file()) {
    const std::lock_guard<std::mutex> lock(file_mutex_);
    opened_before = opened_files_.has_value();
  }
  // A connection opened beside others on files that are no longer theirs
  // would read one log through another's index of it.
  if (opened_before && file_state() != FileState::kSame) {
    note_trouble();
    throw StoreDamaged("the index store's files were removed or replaced while in use");
  }
  auto conn = std::make_unique<Connection>();
  // A store in use that is missing from its path was removed under it: an
  // empty file made there would be served as if it were the index.
  const int create = opened_before ? 0 : SQLITE_OPEN_CREATE;
  int rc = sqlite3_open_v2(path_.c_str(), &conn->handle,
                           SQLITE_OPEN_READWRITE | create | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = conn->handle ? sqlite3_errmsg(conn->handle) : sqlite3_errstr(rc);
    sqlite3_close_v2(conn->handle);
    if (opened_before) {
      note_trouble();
      throw StoreDamaged("the index store cannot be opened again: " + message);
    }
    throw OperationalError(message);
  }
  sqlite3_busy_timeout(conn->handle, kBusyTimeoutMs);
  sqlite3_progress_handler(conn->handle, kStepsBetweenStopChecks, interrupt_when_cancelled, nullptr);
  try {
    // synchronous=NORMAL is safe under WAL: a power loss may drop only the
    // last commits, never corrupt the file.
    exec_plain(conn->handle,
               (std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; ") +
                kMemorySettings + kMapping)
                   .c_str(),
               this);
    register_search_fold(conn->handle);
  } catch (...) {
    sqlite3_close_v2(conn->handle);
    throw;
  }
  if (tracks_file()) {
    const StoreFileIds now = store_file_ids(path_);
    bool same = true;
    {
      const std::lock_guard<std::mutex> lock(file_mutex_);
      if (!opened_files_) {
        opened_files_ = now;
      } else {
        same = now.db == opened_files_->db;
      }
    }
    if (!same) {
      sqlite3_close_v2(conn->handle);
      note_trouble();
      throw StoreDamaged("another file took the index store's place while it was in use");
    }
  }
  static std::atomic<std::uint64_t> opened{0};
  conn->serial = ++opened;
  return conn;
}

Database::Connection& Database::thread_connection() {
  Connection* conn = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) throw OperationalError("Cannot operate on a closed database.");
    auto& slot = connections_[std::this_thread::get_id()];
    if (!slot) {
      try {
        slot = open_connection();
      } catch (...) {
        connections_.erase(std::this_thread::get_id());
        throw;
      }
    }
    conn = slot.get();
  }
  if (conn->resting) {
    exec_plain(conn->handle, kMapping, this);
    conn->resting = false;
  }
  return *conn;
}

sqlite3* Database::connection() { return thread_connection().handle; }

void Database::read_in_bounded_memory(bool bounded) {
  exec_plain(connection(), bounded ? kBoundedMemorySettings : (std::string(kMemorySettings) + kMapping).c_str(), this);
}

void Database::rest_thread_connection() {
  Connection* conn = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = connections_.find(std::this_thread::get_id());
    if (it == connections_.end()) return;
    conn = it->second.get();
  }
  // A transaction or a statement still stepping holds pages of the mapping.
  if (!sqlite3_get_autocommit(conn->handle)) return;
  for (sqlite3_stmt* st = sqlite3_next_stmt(conn->handle, nullptr); st; st = sqlite3_next_stmt(conn->handle, st)) {
    if (sqlite3_stmt_busy(st)) return;
  }
  if (!conn->resting) {
    exec_plain(conn->handle, "PRAGMA mmap_size=0", this);
    conn->resting = true;
  }
  sqlite3_db_release_memory(conn->handle);
}

void Database::write_in_bounded_memory() { exec_plain(connection(), kBoundedWriteSettings, this); }

FreedPagesKept::FreedPagesKept(Database& db) : db_(db) {
  auto st = db_.prepare("PRAGMA secure_delete");
  setting_ = st.step() ? st.int64(0) : 0;
  // Fast: zeroes what it removes only on pages written anyway.
  if (setting_ == 1) db_.execute_script("PRAGMA secure_delete = FAST");
}

FreedPagesKept::~FreedPagesKept() {
  if (setting_ != 1) return;
  try {
    db_.execute_script("PRAGMA secure_delete = ON");
  } catch (const std::exception&) {
    // The connection keeps the fast setting: what it frees later is still
    // zeroed on the pages it writes.
  }
}

void Database::release_thread_connection() {
  std::unique_ptr<Connection> conn;
  bool last = false;
  {
    // Both at once: write_aside holds the watching one while its write
    // takes this thread's connection, the other way round.
    const std::scoped_lock lock(mutex_, watch_mutex_);
    auto it = connections_.find(std::this_thread::get_id());
    if (it == connections_.end()) return;
    conn = std::move(it->second);
    connections_.erase(it);
    last = connections_.empty() && !watch_;
  }
  close_connection(*conn, leave_files_at_close());
  // The last connection takes the side files with it; the next one opens
  // the store as the first did.
  if (last) {
    const std::lock_guard<std::mutex> lock(file_mutex_);
    opened_files_.reset();
  }
}

void Database::close_connection(Connection& conn, bool leave_files) {
  // The last connection to a file would otherwise copy its log into it and
  // delete the side files by their names, which may be another store's.
  if (leave_files && conn.handle) {
    sqlite3_db_config(conn.handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    int persist = 1;
    sqlite3_file_control(conn.handle, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  }
  // A statement still out is finalized by its Statement; close_v2 waits for it.
  for (auto& [sql, cached] : conn.statements) {
    if (cached->busy) {
      cached->orphaned = true;
    } else {
      sqlite3_finalize(cached->stmt);
      cached->stmt = nullptr;
    }
  }
  conn.statements.clear();
  if (conn.handle) sqlite3_close_v2(conn.handle);
  conn.handle = nullptr;
}

void Database::close_all_connections(bool leave_files) {
  for (auto& [id, conn] : connections_) {
    if (conn) close_connection(*conn, leave_files);
  }
  connections_.clear();
  const std::lock_guard<std::mutex> watching(watch_mutex_);
  if (watch_) close_connection(*watch_, leave_files);
  watch_.reset();
  // Versions the next watching connection reads are its own, not these.
  aside_.reset();
}

bool Database::leave_files_at_close() {
  // Files merely missing are not another store's: closing as usual copies
  // the log into the file the connections still hold.
  const FileState state = file_state();
  return state != FileState::kSame && state != FileState::kSideFilesRemoved;
}

void Database::close() {
  const bool leave_files = leave_files_at_close();
  std::lock_guard<std::mutex> lock(mutex_);
  close_all_connections(leave_files);
  closed_ = true;
}

void Database::reopen() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    close_all_connections(true);
  }
  const std::lock_guard<std::mutex> lock(file_mutex_);
  opened_files_.reset();
  damage_.reset();
}

std::optional<std::string> Database::damage() const {
  const std::lock_guard<std::mutex> lock(file_mutex_);
  return damage_;
}

void Database::note_damage(const std::string& what) {
  {
    const std::lock_guard<std::mutex> lock(file_mutex_);
    if (!damage_) damage_ = what;
  }
  note_trouble();
}

void Database::note_trouble() {
  std::shared_ptr<const std::function<void()>> listener;
  {
    const std::lock_guard<std::mutex> lock(file_mutex_);
    listener = trouble_listener_;
  }
  if (listener && *listener) (*listener)();
}

void Database::set_trouble_listener(std::function<void()> listener) {
  auto shared = std::make_shared<const std::function<void()>>(std::move(listener));
  const std::lock_guard<std::mutex> lock(file_mutex_);
  trouble_listener_ = std::move(shared);
}

Database::FileState Database::file_state() {
  if (!tracks_file()) return FileState::kSame;
  const StoreFileIds now = store_file_ids(path_);
  const std::lock_guard<std::mutex> lock(file_mutex_);
  if (!opened_files_) return FileState::kSame;
  if (!now.db) return FileState::kRemoved;
  if (now.db != opened_files_->db) return FileState::kReplaced;
  // SQLite makes the side files at a connection's first read, which may
  // come after the check at open: they are taken as they are first seen.
  FileState state = FileState::kSame;
  for (auto [opened, current] : {std::pair{&opened_files_->wal, &now.wal}, std::pair{&opened_files_->shm, &now.shm}}) {
    if (!*opened) {
      *opened = *current;
    } else if (*current && *opened != *current) {
      return FileState::kSideFilesReplaced;
    } else if (!*current) {
      state = FileState::kSideFilesRemoved;
    }
  }
  return state;
}

Statement Database::prepare(std::string_view sql) {
  Connection& conn = thread_connection();
  auto it = conn.statements.find(std::string(sql));
  if (it != conn.statements.end()) {
    // A statement still stepping cannot be lent twice: compile a fresh one.
    if (it->second->busy) return Statement(conn.handle, sql, this);
    return Statement(conn.handle, it->second, this);
  }
  if (conn.statements.size() >= kMaxCachedStatements) return Statement(conn.handle, sql, this);
  sqlite3_stmt* stmt = nullptr;
  int rc = compile(conn.handle, sql, SQLITE_PREPARE_PERSISTENT, &stmt);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    raise_sqlite(conn.handle, rc, this);
  }
  // Empty text (only comments or blanks) compiles to no statement.
  if (!stmt) return Statement(conn.handle, sql, this);
  auto cached = std::make_shared<CachedStatement>();
  cached->stmt = stmt;
  conn.statements.emplace(std::string(sql), cached);
  return Statement(conn.handle, std::move(cached), this);
}

void Database::execute_script(std::string_view sql) {
  sqlite3* handle = connection();
  const std::int64_t before = sqlite3_total_changes64(handle);
  try {
    exec_plain(handle, std::string(sql).c_str(), this);
  } catch (...) {
    if (bookkeeping_depth == 0) count_rows_written(sqlite3_total_changes64(handle) - before);
    throw;
  }
  if (bookkeeping_depth == 0) count_rows_written(sqlite3_total_changes64(handle) - before);
}

std::int64_t Database::last_insert_rowid() { return sqlite3_last_insert_rowid(connection()); }
std::int64_t Database::changes() { return sqlite3_changes64(connection()); }

namespace {

std::int64_t data_version(sqlite3* handle) {
  Statement st(handle, "SELECT data_version FROM pragma_data_version");
  return st.step() ? st.int64(0) : 0;
}

}  // namespace

std::string Database::change_stamp() {
  Connection& conn = thread_connection();
  // A store in memory is a store of its own on each connection.
  const bool own = !sqlite3_get_autocommit(conn.handle) || path_.empty() || path_ == ":memory:";
  if (own) {
    return std::to_string(conn.serial) + ":" + std::to_string(data_version(conn.handle)) + ":" +
           std::to_string(sqlite3_total_changes64(conn.handle));
  }
  const std::lock_guard<std::mutex> lock(watch_mutex_);
  return std::to_string(watch_->serial) + ":" + std::to_string(watched_version());
}

std::int64_t Database::others_version() { return data_version(connection()); }

std::int64_t Database::watched_version() {
  if (!watch_) watch_ = open_connection();
  const auto version = data_version(watch_->handle);
  return aside_ && aside_->first == version ? aside_->second : version;
}

void Database::write_aside(const std::function<void()>& write) {
  if (!try_write_aside(write)) write();
}

bool Database::try_write_aside(const std::function<void()>& write) {
  std::unique_ptr<WriterLock> lock;
  if (!path_.empty() && path_ != ":memory:" && !in_transaction()) {
    try {
      lock = WriterLock::try_acquire(path_);
    } catch (const std::exception&) {
      // No lock file can be made beside the store.
    }
  }
  if (!lock) return false;
  const std::lock_guard<std::mutex> guard(watch_mutex_);
  const auto before = watched_version();
  write();
  aside_.emplace(data_version(watch_->handle), before);
  return true;
}

Database::StampMark Database::stamp_mark() {
  const std::lock_guard<std::mutex> guard(watch_mutex_);
  return {watched_version(), rows_written_.load()};
}

bool Database::keep_stamp_since(const StampMark& mark) {
  const std::lock_guard<std::mutex> guard(watch_mutex_);
  // A store opened again since the mark is seen through another connection.
  if (!watch_ || rows_written_.load() != mark.rows_written) return false;
  aside_.emplace(data_version(watch_->handle), mark.version);
  return true;
}

bool Database::in_transaction() { return !sqlite3_get_autocommit(connection()); }

std::string escape_like(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace quarno::storage
