// Stack traces and log excerpts mapped onto the index: each file:line frame
// becomes the indexed file it names and the symbol it ran in, so an agent can
// go from a failure straight to the code involved.

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "quarno/common/utf8.h"
#include "quarno/files/request_path.h"
#include "quarno/files/safe_reader.h"
#include "quarno/storage/repository.h"
#include "quarno/tools/answer_parts.h"
#include "quarno/tools/composite_handlers.h"
#include "quarno/tools/composite_support.h"
#include "quarno/tools/token_estimate.h"

namespace quarno::tools {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxFrames = 500;
constexpr std::int64_t kCallersPerSymbol = 5;
constexpr std::size_t kDocstringChars = 300;

struct Frame {
  std::string style;  // the name of the pattern that found it
  std::string file;  // as the trace wrote it
  int line = 0;
  std::optional<std::string> function;
  // A path to try before the file name alone (Java frames name only the
  // file; their package gives its directories).
  std::optional<std::string> package_path;
};

// One pattern per trace style, tried in this order on every line; the first
// that matches makes the line's frame. Groups: file, line, function, in the
// order `fields` gives them.
enum class Field { file, line, function, qualified };
struct FramePattern {
  const char* name;
  const char* regex;
  std::vector<Field> fields;
  std::shared_ptr<const RE2> compiled = std::make_shared<const RE2>(regex);
};

const std::vector<FramePattern>& frame_patterns() {
  static const std::vector<FramePattern> patterns = {
      {"python", R"re(File "([^"]+)", line (\d+)(?:, in ([^\s]+))?)re",
       {Field::file, Field::line, Field::function}},
      {"csharp", R"re(\bat ([^\s(]+)\(.*\) in (.+?):line (\d+))re",
       {Field::function, Field::file, Field::line}},
      {"jvm", R"re(\bat ([\w$.<>/]+)\(([\w$-]+\.(?:java|kt|kts|scala|groovy|clj)):(\d+)\))re",
       {Field::qualified, Field::file, Field::line}},
      {"v8_named", R"re(\bat (?:async )?([^\s(][^(]*?) \((.+?):(\d+)(?::\d+)?\)\s*$)re",
       {Field::function, Field::file, Field::line}},
      {"v8_anonymous", R"re(\bat (?:async )?([^\s()]+?):(\d+)(?::\d+)?\s*$)re",
       {Field::file, Field::line}},
      {"firefox", R"re(^\s*([\w$.<>/]*)@(.+?):(\d+):\d+\s*$)re",
       {Field::function, Field::file, Field::line}},
      {"php_frame", R"re(^#\d+ (.+?)\((\d+)\): (.+?)\s*$)re",
       {Field::file, Field::line, Field::function}},
      {"php_error", R"re( in (\S+?) on line (\d+))re", {Field::file, Field::line}},
      {"ruby", R"re(^\s*(?:from )?(.+?):(\d+):in [`']([^']+)')re",
       {Field::file, Field::line, Field::function}},
      {"path_line", R"re(((?:[A-Za-z]:)?[\w./\\@~+-]*[\w-]+\.[A-Za-z][A-Za-z0-9]*):(\d+)(?::\d+)?)re",
       {Field::file, Field::line}},
  };
  return patterns;
}

std::optional<Frame> parse_frame(const std::string& line) {
  for (const auto& pattern : frame_patterns()) {
    const RE2& re = *pattern.compiled;
    const int groups = re.NumberOfCapturingGroups();
    std::vector<std::string> values(static_cast<std::size_t>(groups));
    std::vector<RE2::Arg> args(values.size());
    std::vector<const RE2::Arg*> arg_ptrs(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      args[i] = &values[i];
      arg_ptrs[i] = &args[i];
    }
    if (!RE2::PartialMatchN(line, re, arg_ptrs.data(), groups)) continue;
    Frame frame;
    frame.style = pattern.name;
    for (std::size_t i = 0; i < pattern.fields.size() && i < values.size(); ++i) {
      const std::string& value = values[i];
      switch (pattern.fields[i]) {
        case Field::file: frame.file = value; break;
        case Field::line: frame.line = static_cast<int>(std::min<long long>(std::stoll(value.substr(0, 9)), 1 << 30)); break;
        case Field::function:
          if (!value.empty()) frame.function = value;
          break;
        case Field::qualified: {
          frame.function = value;
          // com.acme.Foo$Inner.run -> com/acme/ + the frame's file name
          auto cut = value.rfind('.');
          std::string owner = cut == std::string::npos ? "" : value.substr(0, cut);
          cut = owner.rfind('.');
          std::string package = cut == std::string::npos ? "" : owner.substr(0, cut);
          std::replace(package.begin(), package.end(), '.', '/');
          if (!package.empty()) frame.package_path = package + "/";
          break;
        }
      }
    }
    if (frame.package_path) frame.package_path = *frame.package_path + frame.file;
    if (frame.file.empty() || frame.line <= 0) continue;
    return frame;
  }
  return std::nullopt;
}

// Trailing path components two paths share.
std::size_t shared_tail(const std::string& a, const std::string& b) {
  const auto pa = utf8::split(a, "/");
  const auto pb = utf8::split(b, "/");
  std::size_t n = 0;
  while (n < pa.size() && n < pb.size() && pa[pa.size() - 1 - n] == pb[pb.size() - 1 - n]) ++n;
  return n;
}

std::string forward_slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The import path of a frame's file installed as a Python package below
// site-packages or dist-packages ("click/core.py"): such a file may be an
// installed copy of the repository's own code. A file below node_modules is
// not taken as one: with its package's name gone, what is left ("lib/index.js")
// names files of any project.
std::optional<std::string> installed_path(const std::string& file) {
  // The innermost install folder holds the file: the leading ".*/" takes
  // all it can.
  static const RE2 python_packages(R"re(^(?:.*/)?(?:site|dist)-packages/(.+)$)re");
  std::string rest;
  if (RE2::FullMatch(forward_slashes(file), python_packages, &rest)) return rest;
  return std::nullopt;
}

// A frame of code that is not the repository's and no installed copy of it:
// the interpreter's standard library, other projects' packages, the JDK, a
// runtime's internals.
bool runtime_frame(const Frame& frame) {
  static const RE2 runtime_path(
      R"re((?i)(^|/)(lib|lib64)/python\d+(\.\d+)?/|(^|/)node_modules/|)re"
      R"re(^node:|^internal/|^<frozen |(^|/)(jdk|jre)[^/]*/|/usr/lib/jvm/|(^|/)go/src/runtime/|(^|/)\.cargo/registry/|/rustc/)re");
  static const RE2 jdk_function(R"re(^((java|javax|jdk|sun)\.|com\.sun\.|[\w.]+/))re");
  if (RE2::PartialMatch(forward_slashes(frame.file), runtime_path)) return true;
  return frame.style == "jvm" && frame.function && RE2::PartialMatch(*frame.function, jdk_function);
}

bool absolute_path(const std::string& path) {
  return path.starts_with("/") || (path.size() > 2 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                                   path[1] == ':' && (path[2] == '/' || path[2] == '\\'));
}

// An absolute path of this machine that exists and is not under the root:
// the frame is some other program's file, whatever its name.
bool outside_root(const std::string& file, const std::optional<fs::path>& root) {
  if (!root) return false;
  std::string path = file.starts_with("file://") ? file.substr(7) : file;
  if (!absolute_path(path)) return false;
  std::error_code ec;
  if (!fs::exists(path, ec)) return false;
  const auto real = fs::weakly_canonical(path, ec);
  const auto real_root = fs::weakly_canonical(*root, ec);
  return !quarno::files::lexical_relative(real, real_root) && !quarno::files::lexical_relative(fs::path(path), *root);
}

class FileResolver {
 public:
  FileResolver(storage::Repository& repository, const std::optional<fs::path>& root)
      : repository_(repository), root_(root) {}

  // The indexed path a frame names: the exact path under the root, or the
  // indexed file of that name sharing the most trailing directories with it
  // (traces from other machines carry other absolute prefixes); for a file
  // of an installed package, the one indexed file whose path ends with its
  // path inside the package.
  std::optional<std::string> resolve(const Frame& frame) {
    if (const auto installed = installed_path(frame.file)) return resolve_installed(*installed);
    if (runtime_frame(frame) || outside_root(frame.file, root_)) return std::nullopt;
    const std::string wanted = quarno::files::request_path(frame.package_path.value_or(frame.file), root_);
    const auto cached = cache_.find(wanted);
    if (cached != cache_.end()) return cached->second;
    std::optional<std::string> found;
    if (repository_.get_file_by_path(wanted)) {
      found = wanted;
    } else {
      const auto slash = wanted.find_last_of('/');
      const std::string name = slash == std::string::npos ? wanted : wanted.substr(slash + 1);
      std::size_t best = 0;
      bool tie = false;
      const std::size_t wanted_parts = utf8::split(wanted, "/").size();
      for (const auto& path : repository_.find_file_paths_by_name(name)) {
        const std::size_t score = shared_tail(path, wanted);
        // The name alone is not enough when both sides name a directory
        // (a library's __init__.py is not the project's).
        if (score < 2 && score < wanted_parts && score < utf8::split(path, "/").size()) continue;
        if (score > best) {
          best = score;
          found = path;
          tie = false;
        } else if (score == best) {
          tie = true;
        }
      }
      // Two files equally like the frame: naming either would be a guess.
      if (tie) found.reset();
    }
    cache_.emplace(wanted, found);
    return found;
  }

 private:
  // A module at the top of a package ("six.py") is the repository's when it
  // lies at its root or in its src/ folder; a deeper path is matched whole.
  std::optional<std::string> resolve_installed(const std::string& inside) {
    const auto [cached, fresh] = installed_cache_.try_emplace(inside);
    if (!fresh) return cached->second;
    std::vector<std::string> found;
    const auto slash = inside.find_last_of('/');
    if (slash == std::string::npos) {
      for (const std::string& path : {inside, "src/" + inside}) {
        if (repository_.get_file_by_path(path)) found.push_back(path);
      }
    } else {
      for (const auto& path : repository_.find_file_paths_by_name(inside.substr(slash + 1))) {
        if (path == inside || path.ends_with("/" + inside)) found.push_back(path);
      }
    }
    // Two copies of the package: naming either would be a guess.
    if (found.size() == 1) cached->second = found.front();
    return cached->second;
  }

  storage::Repository& repository_;
  const std::optional<fs::path>& root_;
  std::map<std::string, std::optional<std::string>> installed_cache_;
  std::map<std::string, std::optional<std::string>> cache_;
};

// The innermost indexed symbol whose lines hold `line`.
std::optional<models::Symbol> enclosing_symbol(const std::vector<models::Symbol>& symbols, int line) {
  std::optional<models::Symbol> best;
  for (const auto& s : symbols) {
    if (s.kind == "file" || s.start_line > line || s.end_line < line) continue;
    if (!best || s.end_line - s.start_line < best->end_line - best->start_line ||
        (s.end_line - s.start_line == best->end_line - best->start_line &&
         s.start_line > best->start_line)) {
      best = s;
    }
  }
  return best;
}

// The name a frame's function ends in: "Request._onResponseBase",
// "com.acme.Foo$Inner.run", "block in save" and "Foo->bar()" end in one;
// "<module>" and "<anonymous>" name none.
std::string function_name(const std::string& function) {
  std::string name = function;
  if (name.ends_with("()")) name.resize(name.size() - 2);
  const auto cut = name.find_last_of(".:#$> ");
  if (cut != std::string::npos) name.erase(0, cut + 1);
  if (name.empty() || name.find_first_of("<()[]") != std::string::npos) return {};
  return name;
}

// The symbol a frame ran in: the innermost symbol holding its line, unless
// the frame names a function that symbol is not. Then the file changed since
// the trace was made, and the function of that name (the one nearest the
// line) is where it ran.
std::optional<models::Symbol> frame_symbol(const std::vector<models::Symbol>& symbols, const Frame& frame) {
  auto at_line = enclosing_symbol(symbols, frame.line);
  const std::string name = frame.function ? function_name(*frame.function) : std::string();
  if (name.empty() || (at_line && at_line->name == name)) return at_line;
  const auto distance = [&](const models::Symbol& s) {
    return std::min(std::abs(s.start_line - frame.line), std::abs(s.end_line - frame.line));
  };
  std::vector<models::Symbol> named;
  for (const auto& s : symbols) {
    if (s.kind != "file" && s.name == name) named.push_back(s);
  }
  if (const auto holding = enclosing_symbol(named, frame.line)) return holding;
  const auto nearest = std::min_element(named.begin(), named.end(), [&](const auto& a, const auto& b) {
    return distance(a) < distance(b) || (distance(a) == distance(b) && a.start_line < b.start_line);
  });
  return nearest == named.end() ? at_line : std::optional<models::Symbol>(*nearest);
}

}  // namespace

Json handle_map_trace_to_symbols(storage::Repository& repository, const std::string& trace,
                                 bool include_callers, std::int64_t token_budget,
                                 const std::optional<fs::path>& repo_root) {
  std::vector<Frame> frames;
  for (const auto& line : utf8::split(utf8::decode_replace(trace), "\n")) {
    if (frames.size() >= kMaxFrames) break;
    if (auto frame = parse_frame(line)) frames.push_back(std::move(*frame));
  }

  FileResolver resolver(repository, repo_root);
  std::map<std::string, std::vector<models::Symbol>> symbols_of;
  struct Mapped {
    Json entry;
    std::optional<models::Symbol> symbol;
    std::string path;
  };
  std::vector<Mapped> mapped;
  std::int64_t resolved = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Frame& frame = frames[i];
    Mapped m;
    m.entry = Json::object();
    m.entry["index"] = static_cast<std::int64_t>(i);
    m.entry["file"] = frame.file;
    m.entry["line"] = frame.line;
    m.entry["function"] = frame.function ? Json(*frame.function) : Json(nullptr);
    m.entry["path"] = nullptr;
    m.entry["symbol"] = nullptr;
    if (const auto path = resolver.resolve(frame)) {
      ++resolved;
      m.path = *path;
      m.entry["path"] = *path;
      auto [it, fresh] = symbols_of.try_emplace(*path);
      if (fresh) {
        if (const auto file = repository.get_file_by_path(*path); file && file->id()) {
          it->second = repository.get_symbols_by_file(*file->id());
        }
      }
      m.symbol = frame_symbol(it->second, frame);
      if (m.symbol) m.entry["symbol"] = m.symbol->fqn;
    }
    mapped.push_back(std::move(m));
  }

  // The frames nearest the failure go in first: a Python traceback prints
  // the most recent call last, the other runtimes print it first. A symbol
  // is described once, with the first frame of it that goes in; when the
  // budget has no room for that, the frames name it without a description.
  const bool innermost_last =
      trace.find("most recent call last") != std::string::npos || (!frames.empty() && frames.front().style == "python");
  std::vector<std::size_t> order(mapped.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = innermost_last ? order.size() - 1 - i : i;
  std::vector<bool> kept(mapped.size(), false);
  std::map<std::string, Json> described;  // fqn -> symbol entry, null when left undescribed
  Json out = Json::object();
  out["frames"] = Json::array();
  out["symbols"] = Json::array();
  out["total_frames"] = static_cast<std::int64_t>(frames.size());
  out["resolved_frames"] = resolved;
  out["tokens_used"] = token_budget;  // a stand-in as long as any count it will hold
  out["truncated"] = false;
  if (frames.empty()) {
    out["message"] =
        "No file:line frames found in the trace. Paste the stack trace lines that name source "
        "files with line numbers.";
  }
  std::int64_t tokens = frame_tokens(out);
  bool truncated = false;
  for (const std::size_t i : order) {
    const Mapped& m = mapped[i];
    // The frame's entry, and its place in its symbol's list of frames.
    std::int64_t cost = element_tokens(m.entry, kAnswerItemDepth);
    const auto seen = m.symbol ? described.find(m.symbol->fqn) : described.end();
    if (seen != described.end() && !seen->second.is_null()) {
      cost += element_tokens(static_cast<std::int64_t>(i), kAnswerItemDepth + 2);
    }
    Json symbol_entry;
    if (m.symbol && seen == described.end()) {
      const models::Symbol& symbol = *m.symbol;
      symbol_entry = composite::symbol_entry(symbol, m.path);
      symbol_entry["docstring"] =
          symbol.docstring ? Json(composite::clip_text(*symbol.docstring, kDocstringChars)) : Json(nullptr);
      if (include_callers && symbol.id) {
        Json callers = Json::array();
        const auto page = repository.get_callers(*symbol.id, 1, kCallersPerSymbol, 0);
        for (const auto& caller : page.items) {
          callers.push_back(Json{{"fqn", caller.fqn}, {"file", text_or_null(caller.file)}, {"line", caller.line}});
        }
        symbol_entry["callers"] = std::move(callers);
      }
      symbol_entry["frames"] = Json::array({static_cast<std::int64_t>(i)});
      // A description that does not fit gives up its last callers, then its
      // doc comment, then its place.
      const auto described_cost = [&] { return cost + element_tokens(symbol_entry, kAnswerItemDepth); };
      while (tokens + described_cost() > token_budget && symbol_entry.contains("callers") &&
             !symbol_entry["callers"].empty()) {
        symbol_entry["callers"].erase(symbol_entry["callers"].size() - 1);
      }
      if (tokens + described_cost() > token_budget) symbol_entry["docstring"] = nullptr;
      if (tokens + described_cost() > token_budget) {
        symbol_entry = nullptr;
      } else {
        cost = described_cost();
        symbol_entry["frames"] = Json::array();
      }
    }
    if (tokens + cost > token_budget) {
      truncated = true;
      break;
    }
    tokens += cost;
    kept[i] = true;
    if (m.symbol && seen == described.end()) described.emplace(m.symbol->fqn, std::move(symbol_entry));
  }

  Json frame_entries = Json::array();
  Json symbol_entries = Json::array();
  std::map<std::string, std::size_t> symbol_index;  // fqn -> position in symbol_entries
  for (std::size_t i = 0; i < mapped.size(); ++i) {
    if (!kept[i]) continue;
    const Mapped& m = mapped[i];
    if (m.symbol && !described.at(m.symbol->fqn).is_null()) {
      auto [it, fresh] = symbol_index.try_emplace(m.symbol->fqn, symbol_entries.size());
      if (fresh) symbol_entries.push_back(described.at(m.symbol->fqn));
      symbol_entries[it->second]["frames"].push_back(static_cast<std::int64_t>(i));
    }
    frame_entries.push_back(m.entry);
  }

  out["frames"] = std::move(frame_entries);
  out["symbols"] = std::move(symbol_entries);
  out["truncated"] = truncated;
  count_answer_tokens(out);
  return out;
}

}  // namespace quarno::tools
