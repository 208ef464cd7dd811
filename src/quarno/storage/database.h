#pragma once
// SQLite access for the store: one connection per thread (the loop reads while
// the writer thread writes), WAL journal, busy timeout, bound statements and an
// RAII transaction guard that nests through savepoints.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "quarno/storage/store_files.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quarno::storage {

class Database;

// One compiled statement kept by its connection for reuse; `busy` while a
// Statement has it out, `orphaned` once the connection has let it go (the
// Statement then finalizes it).
struct CachedStatement {
  sqlite3_stmt* stmt = nullptr;
  bool busy = false;
  bool orphaned = false;
};

// A prepared statement on the calling thread's connection. Bind by 1-based
// index (or all at once with bind_all), then step() through the rows.
// A statement that has not run to its end holds its read snapshot (and, in
// autocommit mode, delays the commit of writes made meanwhile) until it is
// destroyed or reset: keep statements in a narrow scope.
// A failure that shows the store's file malformed or gone is told to the
// statement's `owner` (see Database::damage) and thrown as StoreDamaged.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql, Database* owner = nullptr);
  // Runs a cached statement, which goes back to its cache when this ends.
  Statement(sqlite3* db, std::shared_ptr<CachedStatement> cached, Database* owner = nullptr);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind_blob(int index, std::string_view value);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, nullptr);
    return bind(index, *value);
  }
  template <class... Args>
  Statement& bind_all(const Args&... args) {
    int index = 0;
    (bind(++index, args), ...);
    return *this;
  }

  // True when a row is ready; false when the statement is done.
  bool step();
  // Steps to the end, discarding rows.
  void run();
  // Clears bindings and rewinds, so the statement can run again.
  void reset();

  int column_count() const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int column_type(int column) const;
  bool is_null(int column) const;
  std::int64_t int64(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  std::string blob(int column) const;
  std::optional<std::string> opt_text(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  std::shared_ptr<CachedStatement> cached_;
  Database* owner_;
};

// Scope of one transaction. The outermost guard runs BEGIN IMMEDIATE, inner
// ones a SAVEPOINT. commit() makes the writes take effect; a guard destroyed
// without commit() (an exception, an early return) rolls its writes back.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(Transaction&& other) noexcept;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;

  void commit();
  void rollback();

 private:
  Database* db_;
  sqlite3* conn_;
  int level_;  // 1 for the outermost
  bool done_ = false;
};

// While it lives, the pages this thread's connection frees go to the free
// list as they are instead of overwritten with zeros (the cells removed from
// pages that stay in use still are). For a bulk removal whose pages the same
// run fills again: zeroing them writes each one to the journal and again into
// the store.
class FreedPagesKept {
 public:
  explicit FreedPagesKept(Database& db);
  ~FreedPagesKept();
  FreedPagesKept(const FreedPagesKept&) = delete;
  FreedPagesKept& operator=(const FreedPagesKept&) = delete;

 private:
  Database& db_;
  std::int64_t setting_;
};

// While one lives, what this thread writes is the store's own bookkeeping
// (the record of a run, the time a file was seen at): no result kept by
// change_stamp reads it, so a writing run that wrote nothing else leaves the
// stamp where it was (Database::keep_stamp_since).
class BookkeepingWrites {
 public:
  BookkeepingWrites();
  ~BookkeepingWrites();
  BookkeepingWrites(const BookkeepingWrites&) = delete;
  BookkeepingWrites& operator=(const BookkeepingWrites&) = delete;
};

class Database {
 public:
  explicit Database(std::string path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::string& path() const { return path_; }

  // This thread's connection, opened (with pragmas) at first use.
  sqlite3* connection();
  // Closes this thread's connection (a worker thread calls it before it ends).
  void release_thread_connection();
  // Closes every connection; no other thread may be using the store then.
  void close();
  // Gives back what this thread's connection holds of the store between
  // uses: its mapping of the file (every page read through it stays in the
  // server's memory while mapped) and its cached pages. The next use maps
  // the file again. Passed over inside a transaction or a running statement.
  void rest_thread_connection();
  // Sets this thread's connection to read a whole large store in bounded
  // memory (true), or back to its usual settings (false). Outside a
  // transaction only.
  void read_in_bounded_memory(bool bounded);
  // Sets this thread's connection to write beside parses that hold most of
  // the memory budget: a smaller page cache, reads still through the mapping.
  void write_in_bounded_memory();

  Statement prepare(std::string_view sql);
  template <class... Args>
  Statement query(std::string_view sql, const Args&... args) {
    Statement st = prepare(sql);
    st.bind_all(args...);
    return st;
  }
  // Runs a statement to its end; returns the number of rows it changed.
  template <class... Args>
  std::int64_t execute(std::string_view sql, const Args&... args) {
    Statement st = prepare(sql);
    st.bind_all(args...);
    st.run();
    return changes();
  }
  // Runs statements without parameters (schema scripts).
  void execute_script(std::string_view sql);
  std::int64_t last_insert_rowid();
  std::int64_t changes();

  Transaction transaction() { return Transaction(*this); }
  bool in_transaction();

  // Names the state of the data this thread's connection sees, for results
  // kept while the data stays the same: two equal stamps saw the same data,
  // whichever threads asked. Outside a transaction every connection sees the
  // last commit, so the stamp is what moves at each commit of any connection
  // (data_version as one connection kept for the purpose reads it); inside
  // one it is the connection's own (its number and its writes), as
  // uncommitted writes are seen by it alone.
  std::string change_stamp();
  // Runs `write`, a write of data that no result kept by change_stamp reads
  // (notes kept beside the index), so that the stamp stays where it was: done
  // holding the store's writer lock, so that no other writer commits
  // meanwhile. Where another writer holds it, the write is made as any other
  // and the stamp moves.
  void write_aside(const std::function<void()>& write);
  // write_aside where no other writer holds the store, which it then does
  // not wait for: false, with nothing written, where one does (or the
  // store is not a file of its own).
  bool try_write_aside(const std::function<void()>& write);
  // A number that moves whenever a connection other than this thread's
  // commits (SQLite's data_version): two equal readings bracket no other
  // writer's change, whatever this thread wrote between them.
  std::int64_t others_version();
  // Where change_stamp stands, and how many rows this store's connections
  // have written beyond bookkeeping, as a writer holding the writer lock
  // starts its run.
  struct StampMark {
    std::int64_t version = 0;
    std::int64_t rows_written = 0;
  };
  StampMark stamp_mark();
  // At the end of that run, still holding the lock: when nothing but
  // bookkeeping was written since `mark`, the run's commits leave the stamp
  // where it stood then (results kept for it stay), and true.
  bool keep_stamp_since(const StampMark& mark);
  // Rows written by a statement or script of this store's, bookkeeping apart.
  void count_rows_written(std::int64_t rows) { rows_written_ += rows; }

  // ---- the store file itself ----
  // What the first failure that showed the file malformed said (a page that
  // does not parse, a table or column the queries need is missing); none
  // while nothing has. Kept until reopen(): once seen, damage stays known
  // even where the failing operation's caller goes on.
  std::optional<std::string> damage() const;
  // Records that damage (the first one stays) and tells the listener.
  void note_damage(const std::string& what);
  // Tells the listener of a failure that may mean the file is gone or
  // replaced (a read or write of it failed, it cannot be opened again).
  void note_trouble();
  // Runs on the failing thread whenever an operation fails for a reason of
  // the store itself. Must return at once and must not use the store.
  void set_trouble_listener(std::function<void()> listener);
  // The files at path() against those the open connections use. While a
  // connection is open, the log and shared-memory files it opened stay in
  // place, so one of them missing or another file in its place means they
  // were removed under the store.
  enum class FileState { kSame, kRemoved, kReplaced, kSideFilesRemoved, kSideFilesReplaced };
  FileState file_state();
  // Closes every connection without touching the files (no checkpoint, no
  // side file deleted: the files at path() may be another store's by now)
  // and forgets the damage seen; the next use opens path() anew, creating
  // the file when it is missing. No other thread may be using the store.
  void reopen();

 private:
  friend class Transaction;
  struct Connection {
    sqlite3* handle = nullptr;
    std::uint64_t serial = 0;  // numbers connections apart, even at a reused address
    int depth = 0;
    bool resting = false;  // unmapped by rest_thread_connection, mapped again at next use
    // Compiled statements by SQL text: the writer runs the same few texts
    // millions of times in a run.
    std::unordered_map<std::string, std::shared_ptr<CachedStatement>> statements;
  };
  Connection& thread_connection();
  // `leave_files`: closes without touching the files by name (see reopen).
  static void close_connection(Connection& conn, bool leave_files);
  // Opens a connection to path_ with the store's pragmas, numbered apart.
  // Only the first connection to a store may create its file; every later
  // one must find the same file there.
  std::unique_ptr<Connection> open_connection();
  bool tracks_file() const;
  // The watching connection's data_version, as change_stamp names it; watch_mutex_ held.
  std::int64_t watched_version();
  // True when another file is at the store's path or beside it.
  bool leave_files_at_close();
  // Closes every connection (reopen() and close()); mutex_ held.
  void close_all_connections(bool leave_files);

  std::string path_;
  std::mutex mutex_;
  std::unordered_map<std::thread::id, std::unique_ptr<Connection>> connections_;
  bool closed_ = false;
  // Reads only data_version, for change_stamp; guarded by its own mutex.
  std::mutex watch_mutex_;
  std::unique_ptr<Connection> watch_;
  // The data_version that the last write_aside (or run kept by
  // keep_stamp_since) left, and the one it stands for.
  std::optional<std::pair<std::int64_t, std::int64_t>> aside_;
  std::atomic<std::int64_t> rows_written_{0};
  // The files the connections opened (recorded by the first one), the damage
  // seen and the listener; guarded by their own mutex (the watching
  // connection opens outside mutex_, and failures are told on any thread).
  mutable std::mutex file_mutex_;
  std::optional<StoreFileIds> opened_files_;
  std::optional<std::string> damage_;
  std::shared_ptr<const std::function<void()>> trouble_listener_;
};

// LIKE pattern text matching `text` literally, for use with ESCAPE '\'.
std::string escape_like(std::string_view text);

}  // namespace quarno::storage
