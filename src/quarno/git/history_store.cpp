#include "quarno/git/history_store.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quarno/common/bounded_cache.h"
#include "quarno/common/cancellation.h"
#include "quarno/common/errors.h"
#include "quarno/common/logging.h"
#include "quarno/common/utf8.h"
#include "quarno/git/git.h"
#include "quarno/git/log_timeout.h"

namespace quarno::git {

namespace fs = std::filesystem;

namespace {

// Commits of one tip whose place in the graph is read (ids, parents and
// dates only: fast). A longer history is listed this far back, and a period
// reaching past it is read from git directly.
constexpr std::size_t kListedCommits = 200000;
// Commits whose files the background reader reads: years of an active
// project's history.
constexpr std::size_t kReadAhead = 50000;
// Commits whose files one git process reads: few at first, so the newest
// are there soon, then more at a time (each process warms its object caches
// anew), up to a number that stays well within git's time-out and lets a
// stop be seen between processes.
constexpr std::size_t kFirstChunk = 256;
constexpr std::size_t kLargestChunk = 4096;

std::size_t next_chunk(std::size_t chunk) { return std::min(kLargestChunk, 2 * chunk); }
// How often a call waiting for another reader looks for a stop request.
constexpr auto kWaitStep = std::chrono::milliseconds(50);

using Id = std::uint32_t;

struct Node {
  std::string hash;
  bool listed = false;  // its date and parents are known
  std::int64_t time = 0;  // the committer's date, which git's walk orders by
  std::vector<Id> parents;
  std::shared_ptr<const Commit> commit;  // its files, once read
  bool reading = false;  // some thread is reading its files now
};

// How far the listing from one tip reaches.
struct Listing {
  // The listing stopped at its bound; `last_time` is the date of its last
  // commit. Every commit it left out comes later in git's walk, and so is no
  // younger than that (git always takes the youngest commit waiting next).
  bool capped = false;
  std::int64_t last_time = 0;
};

// What is known of one repository's history.
struct Graph {
  std::mutex mutex;
  std::condition_variable read_done;
  std::unordered_map<std::string, Id> ids;
  std::vector<Node> nodes;
  std::unordered_map<std::string, Listing> listings;  // by tip commit

  Id id_of(const std::string& hash) {
    const auto [it, fresh] = ids.emplace(hash, static_cast<Id>(nodes.size()));
    if (fresh) {
      nodes.emplace_back();
      nodes.back().hash = hash;
    }
    return it->second;
  }
};

// Repositories a process serves: one, or a few in tests.
constexpr std::size_t kGraphs = 8;

std::shared_ptr<Graph> graph_of(const fs::path& root) {
  static BoundedCache<std::shared_ptr<Graph>> graphs(kGraphs);
  static std::mutex creating;
  const std::lock_guard lock(creating);
  if (auto known = graphs.get(root.string())) return *known;
  auto graph = std::make_shared<Graph>();
  graphs.put(root.string(), graph);
  return graph;
}

// The listing of `tip`: read from git once per tip commit. False when git
// failed, with `error` set.
bool list_commits(const fs::path& root, Graph& graph, const std::string& tip, Listing& listing,
                  std::string& error) {
  {
    const std::lock_guard lock(graph.mutex);
    if (const auto it = graph.listings.find(tip); it != graph.listings.end()) {
      listing = it->second;
      return true;
    }
  }
  const auto r = run(root, {"rev-list", "--parents", "--timestamp", "-n", std::to_string(kListedCommits),
                            "--end-of-options", tip, "--"});
  if (!r.ok) {
    error = r.error;
    return false;
  }
  const std::lock_guard lock(graph.mutex);
  std::size_t count = 0;
  std::string_view text(r.out);
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    const auto fields = utf8::split(std::string(text.substr(0, end)), " ");
    text.remove_prefix(std::min(text.size(), end + 1));
    if (fields.size() < 2) continue;
    const Id id = graph.id_of(fields[1]);
    std::vector<Id> parents;
    for (std::size_t p = 2; p < fields.size(); ++p) parents.push_back(graph.id_of(fields[p]));
    Node& node = graph.nodes[id];
    node.listed = true;
    node.time = std::stoll(fields[0]);
    node.parents = std::move(parents);
    listing.last_time = node.time;
    ++count;
  }
  listing.capped = count >= kListedCommits;
  graph.listings[tip] = listing;
  return true;
}

// The commits git's walk from `tip` lists, in its order: youngest first by
// committer date, commits of the same date in the order they were reached; a
// commit older than `since` is neither listed nor walked through. Merges are
// walked through but not listed. None when the walk reaches a commit the
// listing left out whose date would matter, unless `partial` asks for the
// walk over the listed commits alone. Called with the graph locked.
std::optional<std::vector<Id>> walk(Graph& graph, Id tip, const Listing& listing,
                                    std::optional<std::int64_t> since, bool partial = false) {
  struct Waiting {
    std::int64_t time;
    std::uint64_t order;
    Id id;
    bool operator<(const Waiting& other) const {
      return time != other.time ? time < other.time : order > other.order;
    }
  };
  // Left out of a capped listing: no younger than its last commit, so older
  // than the period when that one is.
  const bool unlisted_are_old = partial || (listing.capped && since && listing.last_time < *since);
  std::priority_queue<Waiting> waiting;
  std::unordered_set<Id> seen{tip};
  std::uint64_t reached = 0;
  std::vector<Id> shown;
  waiting.push({graph.nodes[tip].time, reached++, tip});
  while (!waiting.empty()) {
    const Id id = waiting.top().id;
    waiting.pop();
    const Node& node = graph.nodes[id];
    if (since && node.time < *since) continue;
    for (const Id parent : node.parents) {
      if (!seen.insert(parent).second) continue;
      const Node& p = graph.nodes[parent];
      if (!p.listed) {
        if (unlisted_are_old) continue;
        if (!listing.capped) continue;  // beyond a shallow clone's end: git knows no more either
        return std::nullopt;
      }
      waiting.push({p.time, reached++, parent});
    }
    if (node.parents.size() <= 1) shown.push_back(id);
  }
  return shown;
}

std::vector<std::string> log_args() {
  return {"log", "--no-walk=unsorted", "--stdin", "-M", "--raw", "--numstat", "-z", kLogFormat};
}

// Reads the files of `ids` (marked as being read by this thread) into the
// graph, a chunk per git process; the marks go whatever happens.
void read_files(const fs::path& root, Graph& graph, const std::vector<Id>& ids) {
  std::vector<std::string> hashes;
  {
    const std::lock_guard lock(graph.mutex);
    for (const Id id : ids) hashes.push_back(graph.nodes[id].hash);
  }
  std::size_t done = 0;
  const auto release = [&](std::size_t upto) {
    const std::lock_guard lock(graph.mutex);
    for (; done < upto; ++done) graph.nodes[ids[done]].reading = false;
    graph.read_done.notify_all();
  };
  try {
    for (std::size_t first = 0, chunk = kFirstChunk; first < ids.size(); first += chunk, chunk = next_chunk(chunk)) {
      const std::size_t last = std::min(ids.size(), first + chunk);
      std::string input;
      for (std::size_t i = first; i < last; ++i) input += hashes[i] + '\n';
      LogWatch watch;
      GitResult r;
      try {
        r = run_bytes(root, log_args(), input, watch.progress());
      } catch (const GitTimeout& timeout) {
        throw watch.explained(root, timeout, hashes[first]);
      }
      if (!r.ok) throw ProcessError(r.error);
      auto commits = parse_log(r.out);
      {
        const std::lock_guard lock(graph.mutex);
        for (auto& commit : commits) {
          const auto it = graph.ids.find(commit.hash);
          if (it == graph.ids.end()) continue;
          graph.nodes[it->second].commit = std::make_shared<const Commit>(std::move(commit));
        }
      }
      release(last);
    }
  } catch (...) {
    release(ids.size());
    throw;
  }
}

// Makes sure the files of every commit of `ids` are read: this thread reads
// those no other thread is reading, then waits for the rest.
void complete(const fs::path& root, Graph& graph, const std::vector<Id>& ids) {
  std::vector<Id> mine;
  {
    const std::lock_guard lock(graph.mutex);
    for (const Id id : ids) {
      Node& node = graph.nodes[id];
      if (node.commit || node.reading) continue;
      node.reading = true;
      mine.push_back(id);
    }
  }
  read_files(root, graph, mine);
  std::unique_lock lock(graph.mutex);
  for (const Id id : ids) {
    while (!graph.nodes[id].commit) {
      if (!graph.nodes[id].reading) {
        // The other reader failed or stopped: read it here.
        graph.nodes[id].reading = true;
        lock.unlock();
        read_files(root, graph, {id});
        lock.lock();
        if (!graph.nodes[id].commit) throw ProcessError("git log gave no record of commit " + graph.nodes[id].hash);
        break;
      }
      graph.read_done.wait_for(lock, kWaitStep);
      lock.unlock();
      throw_if_cancelled();
      lock.lock();
    }
  }
}

}  // namespace

std::shared_ptr<const History> history_from_store(const fs::path& root, const std::string& tip,
                                                  std::optional<std::int64_t> since, std::string& error) {
  const auto graph = graph_of(root);
  Listing listing;
  if (!list_commits(root, *graph, tip, listing, error)) return nullptr;
  std::optional<std::vector<Id>> shown;
  {
    const std::lock_guard lock(graph->mutex);
    const auto it = graph->ids.find(tip);
    if (it == graph->ids.end()) return nullptr;
    shown = walk(*graph, it->second, listing, since);
  }
  if (!shown) return nullptr;
  try {
    complete(root, *graph, *shown);
  } catch (const ProcessError& e) {
    error = e.what();
    return nullptr;
  }
  auto history = std::make_shared<History>();
  const std::lock_guard lock(graph->mutex);
  history->commits.reserve(shown->size());
  for (const Id id : *shown) history->commits.push_back(graph->nodes[id].commit);
  return history;
}

HistoryReader::HistoryReader(fs::path root)
    : thread_([root = std::move(root)](std::stop_token stop) {
        const CancelScope scope([stop] { return stop.stop_requested(); });
        try {
          const auto head = resolve_commit(root, "HEAD");
          if (!head) return;
          const auto graph = graph_of(root);
          Listing listing;
          std::string error;
          if (!list_commits(root, *graph, *head, listing, error)) return;
          std::vector<Id> order;
          {
            const std::lock_guard lock(graph->mutex);
            if (auto all = walk(*graph, graph->ids.at(*head), listing, std::nullopt, true)) order = std::move(*all);
          }
          order.resize(std::min(order.size(), kReadAhead));
          // A chunk at a time, newest first, so a call about a recent period
          // waits for little more than its own commits.
          for (std::size_t first = 0, size = kFirstChunk; first < order.size();
               first += size, size = next_chunk(size)) {
            throw_if_cancelled();
            const std::vector<Id> chunk(order.begin() + static_cast<std::ptrdiff_t>(first),
                                        order.begin() + static_cast<std::ptrdiff_t>(
                                                            std::min(order.size(), first + size)));
            complete(root, *graph, chunk);
          }
        } catch (const Cancelled&) {
        } catch (const std::exception& e) {
          get_logger("git")->info("Reading the history ahead stopped: {}", e.what());
        }
      }) {}

HistoryReader::~HistoryReader() = default;  // the thread is asked to stop and joined

void HistoryReader::wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace quarno::git
