#include "quarno/storage/database.h"

#include <sqlite3.h>

#include <atomic>
#include <utility>

#include "quarno/common/cancellation.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"

namespace quarno::storage {

namespace {

constexpr int kBusyTimeoutMs = 30000;
// Texts built with a variable number of placeholders would otherwise grow the
// cache without bound; past this many, new texts are compiled per use.
constexpr std::size_t kMaxCachedStatements = 256;
// The cache and mmap sizes keep the writer's index pages in memory instead of
// re-reading them per lookup; sorts and temporary tables stay in memory.
constexpr const char* kMemorySettings =
    "PRAGMA cache_size=-65536; PRAGMA mmap_size=268435456; PRAGMA temp_store=MEMORY;";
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

[[noreturn]] void raise_sqlite(sqlite3* db, int rc) {
  // A query interrupted by a stop request ends the work, not as a failure.
  if ((rc & 0xff) == SQLITE_INTERRUPT && cancellation_requested()) throw Cancelled{};
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if ((rc & 0xff) == SQLITE_CONSTRAINT) throw IntegrityError(message);
  throw OperationalError(message);
}

void check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) raise_sqlite(db, rc);
}

void exec_plain(sqlite3* db, const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string message = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    if ((rc & 0xff) == SQLITE_CONSTRAINT) throw IntegrityError(message);
    throw OperationalError(message);
  }
}

}  // namespace

// ---------------------------------------------------------------- Statement

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    raise_sqlite(db, rc);
  }
}

Statement::Statement(sqlite3* db, std::shared_ptr<CachedStatement> cached)
    : db_(db), stmt_(cached->stmt), cached_(std::move(cached)) {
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
      cached_(std::move(other.cached_)) {}

Statement& Statement::bind(int index, std::nullptr_t) {
  check(db_, sqlite3_bind_null(stmt_, index));
  return *this;
}
Statement& Statement::bind(int index, std::int64_t value) {
  check(db_, sqlite3_bind_int64(stmt_, index, value));
  return *this;
}
Statement& Statement::bind(int index, double value) {
  check(db_, sqlite3_bind_double(stmt_, index, value));
  return *this;
}
Statement& Statement::bind(int index, std::string_view value) {
  check(db_, sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind_blob(int index, std::string_view value) {
  check(db_, sqlite3_bind_blob64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT));
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  raise_sqlite(db_, rc);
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
    exec_plain(conn_, "BEGIN IMMEDIATE");
  } else {
    exec_plain(conn_, ("SAVEPOINT quarno_sp_" + std::to_string(level_)).c_str());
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
    exec_plain(conn_, "COMMIT");
  } else {
    exec_plain(conn_, ("RELEASE SAVEPOINT quarno_sp_" + std::to_string(level_)).c_str());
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
    if (!sqlite3_get_autocommit(conn_)) exec_plain(conn_, "ROLLBACK");
  } else {
    std::string name = "quarno_sp_" + std::to_string(level_);
    exec_plain(conn_, ("ROLLBACK TO SAVEPOINT " + name).c_str());
    exec_plain(conn_, ("RELEASE SAVEPOINT " + name).c_str());
  }
}

// ----------------------------------------------------------------- Database

Database::Database(std::string path) : path_(std::move(path)) {}

Database::~Database() { close(); }

std::unique_ptr<Database::Connection> Database::open_connection() {
  auto conn = std::make_unique<Connection>();
  int rc = sqlite3_open_v2(path_.c_str(), &conn->handle,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = conn->handle ? sqlite3_errmsg(conn->handle) : sqlite3_errstr(rc);
    sqlite3_close_v2(conn->handle);
    throw OperationalError(message);
  }
  sqlite3_busy_timeout(conn->handle, kBusyTimeoutMs);
  sqlite3_progress_handler(conn->handle, kStepsBetweenStopChecks, interrupt_when_cancelled, nullptr);
  try {
    // synchronous=NORMAL is safe under WAL: a power loss may drop only the
    // last commits, never corrupt the file.
    exec_plain(conn->handle,
               (std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; ") +
                kMemorySettings)
                   .c_str());
  } catch (...) {
    sqlite3_close_v2(conn->handle);
    throw;
  }
  static std::atomic<std::uint64_t> opened{0};
  conn->serial = ++opened;
  return conn;
}

Database::Connection& Database::thread_connection() {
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
  return *slot;
}

sqlite3* Database::connection() { return thread_connection().handle; }

void Database::read_in_bounded_memory(bool bounded) {
  exec_plain(connection(), bounded ? kBoundedMemorySettings : kMemorySettings);
}

void Database::write_in_bounded_memory() { exec_plain(connection(), kBoundedWriteSettings); }

void Database::release_thread_connection() {
  std::unique_ptr<Connection> conn;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = connections_.find(std::this_thread::get_id());
    if (it == connections_.end()) return;
    conn = std::move(it->second);
    connections_.erase(it);
  }
  close_connection(*conn);
}

void Database::close_connection(Connection& conn) {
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

void Database::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [id, conn] : connections_) {
    if (conn) close_connection(*conn);
  }
  connections_.clear();
  closed_ = true;
  const std::lock_guard<std::mutex> watching(watch_mutex_);
  if (watch_) close_connection(*watch_);
  watch_.reset();
}

Statement Database::prepare(std::string_view sql) {
  Connection& conn = thread_connection();
  auto it = conn.statements.find(std::string(sql));
  if (it != conn.statements.end()) {
    // A statement still stepping cannot be lent twice: compile a fresh one.
    if (it->second->busy) return Statement(conn.handle, sql);
    return Statement(conn.handle, it->second);
  }
  if (conn.statements.size() >= kMaxCachedStatements) return Statement(conn.handle, sql);
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(conn.handle, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    raise_sqlite(conn.handle, rc);
  }
  // Empty text (only comments or blanks) compiles to no statement.
  if (!stmt) return Statement(conn.handle, sql);
  auto cached = std::make_shared<CachedStatement>();
  cached->stmt = stmt;
  conn.statements.emplace(std::string(sql), cached);
  return Statement(conn.handle, std::move(cached));
}

void Database::execute_script(std::string_view sql) {
  exec_plain(connection(), std::string(sql).c_str());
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
  if (!watch_) watch_ = open_connection();
  return std::to_string(watch_->serial) + ":" + std::to_string(data_version(watch_->handle));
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
