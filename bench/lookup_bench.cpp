// Latency of the lookup tools on an existing index: each tool is called
// through the tool server's dispatch with arguments drawn from the index
// itself, and p50/p95/max wall time and p95 CPU time per tool are printed.
//
//   lookup_bench <index.db> <repo root> [calls per tool, default 60]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "quarno/common/logging.h"
#include "quarno/server/tool_server.h"
#include "quarno/storage/repository.h"

namespace {

using quarno::Json;

// Binds count to the query's single parameter (its LIMIT) and collects column 0 as text; a small
// table gives fewer than count rows.
std::vector<std::string> sample_column(quarno::storage::Repository& repo, const std::string& sql,
                                       int count) {
  std::vector<std::string> out;
  auto st = repo.db().query(sql, count);
  while (st.step()) out.push_back(st.text(0));
  return out;
}

// Only the calling thread's CPU time, in milliseconds, so time other threads spend does not count.
double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Sorts a copy and takes the rounded nearest rank; it expects at least one value. With 60 values,
// p=0.95 gives 0.95*59+0.5=56.55, so index 56; p=0.5 gives index 30.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <index.db> <repo root> [calls per tool]\n", argv[0]);
    return 2;
  }
  quarno::set_log_level(spdlog::level::warn);
  const int calls = argc > 3 ? std::atoi(argv[3]) : 60;
  quarno::storage::Repository repo(argv[1]);
  quarno::server::ToolServer server(repo, std::filesystem::path(argv[2]));

  // Spread the samples over the whole index (every n-th row by id).
  const auto names = sample_column(
      repo,
      "SELECT name FROM symbols WHERE id % (SELECT MAX(1, COUNT(*) / 500) FROM symbols) = 0 "
      "AND kind <> 'file' LIMIT ?",
      calls);
  // Remainder 1 rather than 0 takes different rows from the names above. With 40000 symbols the
  // divisor is 100, so ids 1, 101, 201 and so on; MAX(1, ...) keeps the divisor at least 1 when
  // there are fewer than 400 rows.
  const auto fqns = sample_column(
      repo,
      "SELECT fqn FROM symbols WHERE id % (SELECT MAX(1, COUNT(*) / 400) FROM symbols) = 1 "
      "AND kind IN ('function', 'method') LIMIT ?",
      calls);
  const auto paths = sample_column(
      repo, "SELECT path FROM files WHERE id % (SELECT MAX(1, COUNT(*) / 100) FROM files) = 0 LIMIT ?",
      calls);
  // Components may be none; the component tool then falls back to empty arguments.
  const auto components = sample_column(repo, "SELECT name FROM components LIMIT ?", calls);
  // The same symbols named as agents write them: "Class.method" (the last two
  // names) and "path::Class::method".
  std::vector<std::string> short_names;
  std::vector<std::string> path_names;
  {
    // Uses the same row choice as fqns (remainder 1, functions and methods), so these names come
    // from the same symbols.
    auto st = repo.db().query(
        "SELECT s.fqn, f.path FROM symbols s JOIN files f ON f.id = s.file_id "
        "WHERE s.id % (SELECT MAX(1, COUNT(*) / 400) FROM symbols) = 1 AND s.kind IN ('function', 'method') LIMIT ?",
        calls);
    while (st.step()) {
      const std::string fqn = st.text(0);
      const std::string path = st.text(1);
      const auto last = fqn.rfind('.');
      // For "pkg.mod.Class.method", last is the dot before "method" and before the dot before
      // "Class", giving "Class.method"; a fqn with fewer than two dots is kept whole.
      const auto before = last == std::string::npos || last == 0 ? std::string::npos : fqn.rfind('.', last - 1);
      short_names.push_back(before == std::string::npos ? fqn : fqn.substr(before + 1));
      // The module is the path without its extension, with slashes turned to dots: "pkg/mod.py"
      // becomes "pkg.mod".
      std::string module = path.substr(0, path.rfind('.'));
      std::replace(module.begin(), module.end(), '/', '.');
      // Symbols whose fqn lies outside their file's module get a short name but no path name, so
      // path_names can end up empty.
      if (!fqn.starts_with(module + ".")) continue;
      std::string inner = fqn.substr(module.size() + 1);
      // Each dot becomes "::"; the search restarts two characters on, past the inserted "::".
      // "Class.method" becomes "Class::method", giving "pkg/mod.py::Class::method".
      for (auto at = inner.find('.'); at != std::string::npos; at = inner.find('.', at + 2)) inner.replace(at, 1, "::");
      path_names.push_back(path + "::" + inner);
    }
  }
  // The names shared by the most symbols, ordered by how many symbols carry them.
  const auto common_names = sample_column(
      repo, "SELECT name FROM symbols WHERE kind <> 'file' GROUP BY name ORDER BY COUNT(*) DESC LIMIT ?", calls);
  // pick takes i modulo the vector's size, so these three, which feed most tools, must hold at
  // least one entry.
  if (names.empty() || fqns.empty() || paths.empty()) {
    std::fprintf(stderr, "the index holds too little to sample\n");
    return 1;
  }
  // Cycles through the samples: with 60 calls and 25 names, call 30 uses names[5].
  auto pick = [](const std::vector<std::string>& from, int i) { return from[i % from.size()]; };
  // Keeps the trailing slash: "src/a/b.py" gives "src/a/"; a file at the top level gives the empty
  // string.
  auto dir_of = [](const std::string& path) {
    const auto cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  };

  // The label is what is printed, name is what is dispatched, and arguments builds each call's
  // JSON from its index.
  struct Tool {
    std::string label;
    std::string name;
    std::function<Json(int)> arguments;
  };
  const std::vector<Tool> tools = {
      {"search_symbols", "search_symbols", [&](int i) { return Json{{"query", pick(names, i)}}; }},
      {"search_symbols (prefix)", "search_symbols",
       [&](int i) { return Json{{"query", pick(names, i).substr(0, 3)}}; }},
      {"search_symbols (substring)", "search_symbols",
       [&](int i) {
         const std::string name = pick(names, i);
         // A name longer than 4 characters loses its first character and gives at most 6 of the
         // rest, never its last: "handler" gives "andle". Shorter names are used whole.
         return Json{{"query", name.size() > 4 ? name.substr(1, std::min<std::size_t>(6, name.size() - 2)) : name}};
       }},
      {"search_symbols (kind)", "search_symbols",
       [&](int i) { return Json{{"query", pick(names, i).substr(0, 4)}, {"kind", "class"}}; }},
      {"search_symbols (method)", "search_symbols",
       [&](int i) { return Json{{"query", pick(names, i).substr(0, 4)}, {"kind", "method"}}; }},
      {"search_symbols (snippets)", "search_symbols",
       [&](int i) { return Json{{"query", pick(names, i)}, {"include_snippets", true}}; }},
      {"get_symbol", "get_symbol", [&](int i) { return Json{{"fqn", pick(fqns, i)}}; }},
      {"get_symbol (Class.method)", "get_symbol", [&](int i) { return Json{{"fqn", pick(short_names, i)}}; }},
      {"get_symbol (path::Class::method)", "get_symbol",
       [&](int i) { return Json{{"fqn", path_names.empty() ? pick(fqns, i) : pick(path_names, i)}}; }},
      {"get_symbol (commonest names)", "get_symbol", [&](int i) { return Json{{"fqn", pick(common_names, i)}}; }},
      {"get_references", "get_references", [&](int i) { return Json{{"fqn", pick(fqns, i)}}; }},
      {"get_components", "get_components", [&](int) { return Json::object(); }},
      {"get_api_endpoints", "get_api_endpoints", [&](int) { return Json{{"limit", 200}}; }},
      {"get_dependencies", "get_dependencies", [&](int) { return Json::object(); }},
      {"get_dependencies (component)", "get_dependencies",
       [&](int i) {
         return components.empty() ? Json::object() : Json{{"component", pick(components, i)}};
       }},
      {"get_file_symbols", "get_file_symbols", [&](int i) { return Json{{"path", pick(paths, i)}}; }},
      {"get_definition", "get_definition",
       [&](int i) { return Json{{"name", pick(names, i)}, {"context_file", pick(paths, i)}}; }},
      {"get_callers (depth 1)", "get_callers", [&](int i) { return Json{{"fqn", pick(fqns, i)}}; }},
      {"get_callers (depth 3)", "get_callers",
       [&](int i) { return Json{{"fqn", pick(fqns, i)}, {"depth", 3}}; }},
      {"list_files (pattern)", "list_files",
       [&](int i) {
         // Odd calls use the *.py pattern and even calls the test_* one; offsets step by 37 modulo
         // 400, so call 11 uses 407 % 400 = 7.
         return Json{{"pattern", i % 2 ? "**/*.py" : "**/test_*"}, {"include_stats", true},
                     {"offset", (i * 37) % 400}};
       }},
      {"list_files (path)", "list_files",
       [&](int i) { return Json{{"path", dir_of(pick(paths, i))}, {"include_stats", true}}; }},
      {"build_context_pack", "build_context_pack",
       [&](int i) {
         // Name i and name i+7 are usually two different symbols; they are the same when the
         // sample count divides 7.
         return Json{{"task", "fix the bug in " + pick(names, i) + " when handling " +
                                  pick(names, i + 7)}};
       }},
      {"build_context_pack (snippets)", "build_context_pack",
       [&](int i) {
         return Json{{"task", "understand how " + pick(names, i) + " works"},
                     {"include_snippets", true},
                     {"token_budget", 2000}};
       }},
  };

  std::printf("index: %lld files, %lld symbols, %lld edges; %d calls per tool\n",
              static_cast<long long>(repo.count_files()),
              static_cast<long long>(repo.count_symbols()),
              static_cast<long long>(repo.count_edges()), calls);
  // CPU time of the calling thread beside wall time: on a shared, loaded
  // machine the wall-time tail mostly measures waiting for a core.
  std::printf("%-32s %9s %9s %9s %11s\n", "tool", "p50 ms", "p95 ms", "max ms", "p95 cpu ms");
  for (const auto& tool : tools) {
    std::vector<double> ms;
    std::vector<double> cpu_ms;
    for (int i = 0; i < calls; ++i) {
      // Built before the clocks start, so building the JSON is not timed.
      const Json args = tool.arguments(i);
      const double cpu_start = thread_cpu_ms();
      const auto start = std::chrono::steady_clock::now();
      // The result is discarded; calls that return an error are timed like any other.
      server.dispatch_tool(tool.name, args);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                       .count());
      cpu_ms.push_back(thread_cpu_ms() - cpu_start);
    }
    std::printf("%-32s %9.2f %9.2f %9.2f %11.2f\n", tool.label.c_str(), percentile(ms, 0.5),
                percentile(ms, 0.95), *std::max_element(ms.begin(), ms.end()), percentile(cpu_ms, 0.95));
  }
  return 0;
}
