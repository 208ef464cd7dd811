#pragma once
// A temporary repository with a real store beside it (never inside the tree
// being indexed), plus what the whole-repository indexing tests share: env
// overrides, git, and a comparable dump of the store.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarno/git/subprocess.h"
#include "quarno/indexing/indexer.h"
#include "quarno/storage/repository.h"
#include "support/test_support.h"

namespace quarno::testing {

namespace fs = std::filesystem;

// Sets an environment variable for one scope.
class EnvGuard {
 public:
  EnvGuard(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvGuard() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline void git(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"git", "-c", "user.email=t@example.com", "-c", "user.name=t"});
  const auto result = git::run_process(args, dir, "", std::chrono::seconds(60));
  ASSERT_EQ(result.exit_code, 0) << args[5];
}

class IndexFixture : public ::testing::Test {
 protected:
  TempDir temp;
  fs::path root = temp.path() / "repo";
  fs::path log_path = temp.path() / "store" / "errors.jsonl";
  std::unique_ptr<storage::Repository> store;
  std::unique_ptr<indexing::Indexer> indexer;

  void SetUp() override {
    fs::create_directories(root);
    fs::create_directories(temp.path() / "store");
    open_store("index.db");
  }

  // A fresh store (and indexer) under another file name.
  void open_store(const std::string& name) {
    indexer.reset();
    store = storage::create_repository((temp.path() / "store" / name).string());
    indexer = std::make_unique<indexing::Indexer>(*store, root, log_path);
  }

  fs::path write(const std::string& rel, const std::string& content) {
    const auto path = root / rel;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return path;
  }

  // Moves a file's modification time so a delta run sees it as changed even
  // within the file system's time resolution.
  void touch_later(const fs::path& path, int seconds = 5) {
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(seconds));
  }

  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::ifstream in(log_path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Files, symbols, edges, pending references, symbols' words and components by their
  // texts, sorted, so two stores can be compared whatever ids they hold.
  std::vector<std::string> dump(storage::Repository& repo) const {
    std::vector<std::string> out;
    auto add = [&](const char* sql, int columns, const char* tag) {
      auto st = repo.db().prepare(sql);
      while (st.step()) {
        std::string line = tag;
        for (int c = 0; c < columns; ++c) line += "|" + (st.is_null(c) ? "null" : st.text(c));
        out.push_back(line);
      }
    };
    add("SELECT path, language, content_hash FROM files", 3, "file");
    add("SELECT f.path, s.fqn, s.kind, s.start_line, s.end_line, s.signature, s.docstring, "
        "s.is_export FROM symbols s JOIN files f ON f.id = s.file_id",
        8, "symbol");
    add("SELECT sf.path, s.fqn, tf.path, t.fqn, e.kind, e.line FROM edges e "
        "JOIN symbols s ON s.id = e.source_id JOIN files sf ON sf.id = s.file_id "
        "JOIN symbols t ON t.id = e.target_id JOIN files tf ON tf.id = t.file_id",
        6, "edge");
    add("SELECT f.path, s.fqn, p.target_name, p.line, p.kind FROM pending_references p "
        "JOIN symbols s ON s.id = p.source_id JOIN files f ON f.id = p.file_id",
        5, "pending");
    add("SELECT f.path, s.fqn, w.words FROM symbol_words w JOIN symbols s ON s.id = w.symbol_id "
        "JOIN files f ON f.id = s.file_id",
        3, "words");
    add("SELECT f.path, c.name FROM files f JOIN components c ON c.id = f.component_id", 2,
        "component");
    add("SELECT name, layer, path_pattern FROM components", 3, "components");
    // The links' count a run keeps must be back and right.
    add("SELECT edges FROM edge_tally", 1, "edge tally");
    // Indexes and triggers a run may set aside while it writes must be back.
    add("SELECT type, name FROM sqlite_master WHERE type IN ('index', 'trigger') AND sql IS NOT NULL", 2, "schema");
    std::sort(out.begin(), out.end());
    return out;
  }

  std::vector<std::string> dump() const { return dump(*store); }

  // A fresh full index of the tree as it is now, in a store of its own.
  std::vector<std::string> fresh_dump(const std::string& name, const std::string& workers = "4") {
    EnvGuard threads("QUARNO_PARSE_WORKERS", workers);
    auto fresh = storage::create_repository((temp.path() / "store" / name).string());
    indexing::Indexer fresh_indexer(*fresh, root, temp.path() / "store" / (name + ".jsonl"));
    fresh_indexer.full_index();
    EXPECT_TRUE(fresh->index_complete());
    return dump(*fresh);
  }

  std::vector<std::string> stored_paths() const {
    std::vector<std::string> paths;
    for (const auto& file : store->get_all_files()) paths.push_back(file.path());
    return paths;
  }
};

// n Python modules, each calling the function of the one before it (module
// `previous`, by default m<i-1> beside it), so every module but the first has
// an edge into another file.
inline std::string chain_module(int i, std::string previous = {}) {
  const std::string before = std::to_string(i - 1);
  if (previous.empty()) previous = "m" + before;
  std::string text = i == 0 ? std::string() : "from " + previous + " import step" + before + "\n\n\n";
  text += "class Box" + std::to_string(i) + ":\n    def open(self):\n        return " + std::to_string(i) +
          "\n\n\ndef step" + std::to_string(i) + "():\n";
  if (i == 0) {
    text += "    return Box0()\n";
  } else {
    text += "    return step" + before + "()\n";
  }
  return text;
}

}  // namespace quarno::testing
