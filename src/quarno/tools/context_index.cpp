#include "quarno/tools/context_index.h"

#include <algorithm>
#include <cmath>

#include "quarno/git/git.h"
#include "quarno/storage/repository.h"

namespace quarno::tools {

namespace {

// Two neighbouring words this short are often one word split by its case
// ("PyPi", "GitHub"): their run-together form is a word of the name too.
constexpr std::size_t kJoinedPart = 4;
// Stems looked up by their beginning: one that begins the word, or shares
// its first letters (see word_match).
constexpr std::size_t kPrefixStem = 4;
constexpr std::size_t kSharedBeginning = 5;
// The latest commits read: their subjects say what the files they changed
// are about. A commit that changed more files than this (a sweep over the
// tree) says little of any one of them.
constexpr std::size_t kRecentCommits = 1000;
constexpr std::size_t kFilesPerSubject = 10;
// The age (in commits) at which a change counts half for how lately a file
// changed.
constexpr double kRecencyHalfLife = 20;

}  // namespace

void StemHolders::add(std::int64_t id, std::string_view name) {
  std::vector<std::string> stems;
  for (const auto& word : identifier_words(name)) stems.push_back(word_stem(word));
  const std::size_t words = stems.size();
  for (std::size_t i = 0; i + 1 < words; ++i) {
    if (stems[i].size() <= kJoinedPart && stems[i + 1].size() <= kJoinedPart) {
      stems.push_back(stems[i] + stems[i + 1]);
    }
  }
  add_stems(id, std::move(stems));
}

void StemHolders::add_stems(std::int64_t id, std::vector<std::string> stems) {
  for (auto& stem : stems) {
    const auto [it, added] = numbers_.try_emplace(std::move(stem), static_cast<std::uint32_t>(holders_.size()));
    if (added) holders_.emplace_back();
    auto& holders = holders_[it->second];
    // A repeat of the symbol just added (a stem twice in a name, a name
    // used twice in a body).
    if (holders.empty() || holders.back() != id) holders.push_back(id);
  }
}

void StemHolders::finish() {
  std::vector<std::pair<std::string, std::uint32_t>> sorted(numbers_.begin(), numbers_.end());
  numbers_ = {};
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::vector<std::int64_t>> holders;
  stems_.reserve(sorted.size());
  holders.reserve(sorted.size());
  for (auto& [stem, number] : sorted) {
    stems_.push_back(std::move(stem));
    holders.push_back(std::move(holders_[number]));
  }
  holders_ = std::move(holders);
}

void StemHolders::find(const TaskWord& word, const std::function<void(std::int64_t, double)>& found) const {
  auto visit = [&](std::size_t i) {
    const double match = word_match(word, stems_[i]);
    if (match <= 0) return;
    for (const std::int64_t id : holders_[i]) found(id, match);
  };
  auto lookup = [&](std::string_view stem) {
    const auto it = std::lower_bound(stems_.begin(), stems_.end(), stem);
    if (it != stems_.end() && *it == stem) visit(static_cast<std::size_t>(it - stems_.begin()));
  };
  // Stems beginning with `prefix`, but not the word's own (looked up once).
  auto scan = [&](std::string_view prefix) {
    for (auto it = std::lower_bound(stems_.begin(), stems_.end(), prefix);
         it != stems_.end() && it->starts_with(prefix); ++it) {
      if (*it != word.stem) visit(static_cast<std::size_t>(it - stems_.begin()));
    }
  };
  const std::string_view stem = word.stem;
  lookup(stem);
  for (const auto& partner : word.partners) lookup(partner);
  if (stem.size() < kPrefixStem) return;
  // The scan holds the stems that begin the word with five letters or more;
  // a four-letter one is looked up.
  scan(stem.substr(0, std::min(stem.size(), kSharedBeginning)));
  for (std::size_t length = kPrefixStem; length < std::min(stem.size(), kSharedBeginning); ++length) {
    lookup(stem.substr(0, length));
  }
}

std::shared_ptr<const ContextIndex> ContextIndex::read(storage::Repository& repository,
                                                      const std::vector<git::RecentCommit>& recent) {
  auto index = std::make_shared<ContextIndex>();
  struct Place {
    std::int64_t id, file_id, line;
  };
  std::vector<Place> places;
  repository.for_each_symbol_name([&](std::int64_t id, std::string_view name, std::int64_t file_id, std::int64_t line) {
    ++index->symbol_count_;
    index->names_.add(id, name);
    places.push_back({id, file_id, line});
  });
  index->names_.finish();
  repository.for_each_referenced_name(
      [&](std::int64_t id, std::string_view name) { index->references_.add(id, name); });
  repository.for_each_symbol_words([&](std::int64_t id, std::string_view words) {
    while (!words.empty()) {
      const std::size_t space = std::min(words.find(' '), words.size());
      index->written_.add(id, words.substr(0, space));
      words.remove_prefix(std::min(space + 1, words.size()));
    }
  });
  index->references_.finish();
  index->written_.finish();
  std::unordered_map<std::string, std::int64_t> ids;
  for (auto& row : repository.context_files()) {
    IndexedFile file{row.path, path_words(row.path), file_role(row.path, row.language), row.component_id};
    ids.emplace(row.path, row.id);
    index->files_.emplace(row.id, std::move(file));
  }
  {
    std::vector<std::pair<std::string_view, std::int64_t>> by_path;
    for (const auto& [id, file] : index->files_) by_path.emplace_back(file.path, id);
    std::sort(by_path.begin(), by_path.end());
    std::unordered_map<std::int64_t, std::uint64_t> file_rank;
    for (std::size_t i = 0; i < by_path.size(); ++i) file_rank.emplace(by_path[i].second, i + 1);
    index->places_.reserve(places.size());
    for (const Place& p : places) {
      const auto rank = file_rank.find(p.file_id);
      const std::uint64_t file = rank == file_rank.end() ? 0 : rank->second;
      index->places_.emplace(p.id, (file << 32) | static_cast<std::uint32_t>(p.line));
    }
  }
  {
    std::unordered_map<std::int64_t, double> weight;
    double age = 0;
    for (const auto& commit : recent) {
      std::vector<std::int64_t> changed;
      for (const auto& path : commit.paths) {
        if (const auto it = ids.find(path); it != ids.end()) changed.push_back(it->second);
      }
      for (const std::int64_t id : changed) weight[id] += std::exp2(-age / kRecencyHalfLife);
      ++age;
      if (changed.empty() || changed.size() > kFilesPerSubject) continue;
      const auto number = static_cast<std::int64_t>(index->commit_files_.size());
      index->subjects_.add_stems(number, text_stems(commit.subject));
      index->commit_files_.push_back(std::move(changed));
    }
    for (const auto& [id, w] : weight) index->files_.at(id).recency = 1 - std::exp(-w);
  }
  index->subjects_.finish();
  return index;
}

std::shared_ptr<const ContextIndex> ContextIndexCache::current(storage::Repository& repository,
                                                              const std::optional<std::filesystem::path>& root) {
  const auto kept = [&](const std::string& stamp) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return index_ && stamp == stamp_ ? index_ : nullptr;
  };
  if (auto index = kept(repository.db().change_stamp())) return index;
  // One read at a time: a pack asked while the store's words are read after
  // a run waits for that read instead of making the same one beside it.
  const std::lock_guard<std::mutex> one_read(reading_);
  const std::string stamp = repository.db().change_stamp();
  if (auto index = kept(stamp)) return index;
  auto index = ContextIndex::read(repository, *recent_commits(root));
  const std::lock_guard<std::mutex> lock(mutex_);
  stamp_ = stamp;
  index_ = index;
  return index;
}

std::shared_ptr<const std::vector<git::RecentCommit>> ContextIndexCache::recent_commits(
    const std::optional<std::filesystem::path>& root) {
  static const auto none = std::make_shared<const std::vector<git::RecentCommit>>();
  if (!root) return none;
  // The log of a commit never changes: it is read again only once HEAD has
  // moved, not with every change of the store (each edit of the tree).
  std::optional<std::string> head;
  try {
    head = git::resolve_commit(*root, "HEAD");
  } catch (const std::exception&) {
    return none;
  }
  if (!head) return none;  // no repository, or no commit yet
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (commits_ && head == head_) return commits_;
  }
  auto commits = std::make_shared<const std::vector<git::RecentCommit>>(git::read_recent_commits(*root, kRecentCommits));
  const std::lock_guard<std::mutex> lock(mutex_);
  head_ = head;
  commits_ = commits;
  return commits;
}

}  // namespace quarno::tools
