#include "quarno/engines/treesitter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "quarno/common/errors.h"
#include "quarno/common/sha256.h"
#include "quarno/common/utf8.h"
#include "quarno/engines/languages.h"
#include "quarno/engines/treesitter_allocator.h"
#include "quarno/engines/treesitter_configuration.h"
#include "quarno/engines/treesitter_directives.h"
#include "quarno/engines/treesitter_family.h"
#include "quarno/engines/treesitter_rust_items.h"
#include "quarno/engines/treesitter_rust_macros.h"
#include "quarno/engines/treesitter_rust_modules.h"
#include "quarno/engines/treesitter_script_declarations.h"

namespace quarno::engines {
namespace {

std::atomic<std::uint64_t> next_engine_serial{1};

struct ThreadEntry {
  std::weak_ptr<const bool> engine_alive;
  std::unique_ptr<ThreadState> state;
};
// Each thread keeps its own states, so the parse path takes no lock.
thread_local std::unordered_map<std::uint64_t, ThreadEntry> thread_states;

// Freeing a tree allocates a little (a stack of the nodes to free): past a
// failed allocation the rest of the tree is let go unfreed.
struct TreeDeleter {
  void operator()(TSTree* tree) const noexcept {
    try {
      ts_tree_delete(tree);
    } catch (const std::bad_alloc&) {
    }
  }
};
using TreeHandle = std::unique_ptr<TSTree, TreeDeleter>;

// Whole file as bytes; throws OSError (missing, no permission, a directory, ...).
std::string read_file_bytes(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw OSError(errno, "'" + path.native() + "'");
  std::string data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw OSError(err, "'" + path.native() + "'");
    }
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

// A parse that yields no symbols and no references, and says why.
ParseResult failed(std::string path, std::string_view language, std::string hash, std::string error) {
  return ParseResult{std::move(path), std::string(language), std::move(hash), {}, {}, {std::move(error)}};
}

// Tree-sitter counts rows at line feeds alone, so a line ended by a carriage
// return alone (an old Mac file, or one stray return) would shift the line of
// everything after it; the file readers count such a return as a line end.
// Each becomes a line feed, byte for byte, so offsets stay.
bool has_lone_return(std::string_view text) {
  for (std::size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1)) {
    if (at + 1 == text.size() || text[at + 1] != '\n') return true;
  }
  return false;
}

// A grammar's error recovery can branch without end on a few odd bytes (a
// fuzzed TSX file held one parse for minutes and 7 GB), so a parse gets a
// budget of steps in proportion to its size. Real sources take at most about
// three steps a byte (Python's standard library, sympy, rxjs, Go's and the
// JDK's sources); tree-sitter asks back about every hundred steps.
constexpr std::uint64_t kStepsPerCheck = 100;
constexpr std::uint64_t kStepsPerByte = 20;
constexpr std::uint64_t kStepsAtLeast = 1'000'000;

struct ParseBudget {
  std::uint64_t spent;
  std::uint64_t allowed;
};

// The budget in checks, as tree-sitter's progress callback counts them.
std::uint64_t parse_step_budget(std::size_t bytes) { return (kStepsAtLeast + kStepsPerByte * bytes) / kStepsPerCheck; }

TSTree* parse_within_budget(TSParser* parser, std::string_view text, ParseBudget& budget) {
  TSInput input{};
  input.payload = &text;
  input.read = [](void* payload, uint32_t byte_index, TSPoint, uint32_t* bytes_read) -> const char* {
    const std::string_view& whole = *static_cast<const std::string_view*>(payload);
    if (byte_index >= whole.size()) {
      *bytes_read = 0;
      return "";
    }
    *bytes_read = static_cast<uint32_t>(whole.size() - byte_index);
    return whole.data() + byte_index;
  };
  input.encoding = TSInputEncodingUTF8;
  TSParseOptions options{};
  options.payload = &budget;
  options.progress_callback = [](TSParseState* state) {
    ParseBudget& held = *static_cast<ParseBudget*>(state->payload);
    return ++held.spent > held.allowed;
  };
  return ts_parser_parse_with_options(parser, nullptr, input, options);
}

void end_lone_returns_with_line_feeds(std::string& text) {
  for (std::size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1)) {
    if (at + 1 == text.size() || text[at + 1] != '\n') text[at] = '\n';
  }
}

}  // namespace

void ParserDeleter::operator()(TSParser* parser) const noexcept {
  try {
    ts_parser_delete(parser);
  } catch (const std::bad_alloc&) {
  }
}

TreeSitterEngine::TreeSitterEngine()
    : serial_(next_engine_serial.fetch_add(1)), alive_(std::make_shared<const bool>(true)) {
  use_throwing_allocator();
}

TreeSitterEngine::~TreeSitterEngine() = default;

ThreadState& TreeSitterEngine::get_thread_local_storage() const {
  auto found = thread_states.find(serial_);
  if (found != thread_states.end()) return *found->second.state;
  // Parsers of engines that no longer exist are released when this thread
  // meets a new engine.
  std::erase_if(thread_states, [](const auto& item) { return item.second.engine_alive.expired(); });
  ThreadEntry& entry = thread_states[serial_];
  entry.engine_alive = alive_;
  entry.state = std::make_unique<ThreadState>();
  return *entry.state;
}

TSParser* TreeSitterEngine::get_parser(std::string_view language) const {
  ParserCache& parsers = get_thread_local_storage().parsers;
  if (auto found = parsers.find(std::string(language)); found != parsers.end()) {
    return found->second.get();
  }
  // A missing grammar is not remembered: the next parse asks the registry again.
  const TSLanguage* grammar = get_language(language);
  if (grammar == nullptr) return nullptr;
  ParserHandle parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), grammar)) {
    throw std::runtime_error("tree-sitter refused the grammar of " + std::string(language));
  }
  TSParser* raw = parser.get();
  parsers.emplace(std::string(language), std::move(parser));
  return raw;
}

std::optional<ParseResult> TreeSitterEngine::parse_file(const std::filesystem::path& file_path,
                                                        std::int64_t file_id) const {
  get_thread_local_storage().ruby_visibility_cache.clear();
  get_thread_local_storage().script_listed_exports.reset();
  get_thread_local_storage().script_own_names.reset();
  forget_script_module_owners();
  std::string path_text = file_path.native();
  std::optional<std::string> language = detect_language(path_text);
  if (!language) return std::nullopt;

  std::string bytes;
  try {
    bytes = read_file_bytes(file_path);
  } catch (const OSError& error) {
    return failed(path_text, *language, "", std::string("Failed to read file: ") + error.what());
  }
  std::string content_hash = sha256_hex(bytes);
  std::string text = utf8::decode_replace(bytes);
  if (has_lone_return(bytes)) {
    end_lone_returns_with_line_feeds(bytes);
    end_lone_returns_with_line_feeds(text);
  }
  ParseSource src(bytes, text);
  return parse_bytes(path_text, *language, src, std::move(content_hash), path_text, file_id,
                     ParseScope::symbols_and_references);
}

ParseResult TreeSitterEngine::parse_content(std::string_view content, std::string_view language,
                                            std::string_view file_path, std::int64_t file_id,
                                            ParseScope scope, const RustMacrosSeen* macros_seen) const {
  get_thread_local_storage().ruby_visibility_cache.clear();
  get_thread_local_storage().script_listed_exports.reset();
  get_thread_local_storage().script_own_names.reset();
  forget_script_module_owners();
  std::string content_hash = sha256_hex(content);
  std::string lines;
  if (has_lone_return(content)) {
    lines = content;
    end_lone_returns_with_line_feeds(lines);
    content = lines;
  }
  ParseSource src(content, content);
  return parse_bytes(std::string(file_path), language, src, std::move(content_hash), file_path, file_id, scope,
                     macros_seen);
}

std::vector<RustModuleItem> TreeSitterEngine::rust_module_items(std::string_view text) const {
  if (!may_have_rust_module_items(text)) return {};
  TSParser* parser = get_parser("rust");
  if (parser == nullptr) return {};
  ParseBudget budget{0, parse_step_budget(text.size())};
  TreeHandle tree(parse_within_budget(parser, text, budget));
  if (!tree) {
    ts_parser_reset(parser);
    return {};
  }
  return engines::rust_module_items(ts_tree_root_node(tree.get()), ParseSource(text, text));
}

namespace {

// A syntax tree takes some 50-100 bytes per source byte of dense code, so a
// multi-megabyte minified bundle would need gigabytes to parse, and its
// symbols (machine-made short names) help no one. Such sources are indexed
// as files without symbols.
constexpr std::size_t kMinifiedMinBytes = 1024 * 1024;
constexpr std::size_t kMinifiedMeanLineBytes = 1000;

bool is_minified_bundle(const ParseSource& src) {
  const std::size_t bytes = src.bytes().size();
  return bytes > kMinifiedMinBytes && bytes / src.line_count() > kMinifiedMeanLineBytes;
}

}  // namespace

ParseResult TreeSitterEngine::parse_bytes(std::string path_text, std::string_view language,
                                          const ParseSource& src, std::string content_hash,
                                          std::string_view fqn_path, std::int64_t file_id,
                                          ParseScope scope, const RustMacrosSeen* macros_seen) const {
  TSParser* parser = get_parser(language);
  if (parser == nullptr) {
    return failed(std::move(path_text), language, std::move(content_hash),
                  "No parser available for " + std::string(language));
  }
  // The runtime takes 32-bit lengths; a longer source would be cut silently.
  if (src.bytes().size() > std::numeric_limits<uint32_t>::max()) {
    return failed(std::move(path_text), language, std::move(content_hash),
                  "Parse error: source is larger than 4 GiB");
  }
  // Text holds no NUL byte; a binary file or UTF-16 text would parse into noise.
  if (src.bytes().find('\0') != std::string_view::npos) {
    return failed(std::move(path_text), language, std::move(content_hash),
                  "Parse skipped: NUL bytes in the source (binary or UTF-16 content)");
  }
  if (is_minified_bundle(src)) {
    return failed(std::move(path_text), language, std::move(content_hash),
                  "Parse skipped: minified source of " + std::to_string(src.bytes().size()) + " bytes on " +
                      std::to_string(src.line_count()) + " lines");
  }
  try {
    return parse_tree(std::move(path_text), language, parser, src, std::move(content_hash), fqn_path, file_id,
                      scope, macros_seen);
  } catch (const std::bad_alloc&) {
    // The allocation failed somewhere inside the parser, which may be left
    // mid-parse: the next file of this language gets a new one.
    get_thread_local_storage().parsers.erase(std::string(language));
    throw;
  }
}

ParseResult TreeSitterEngine::parse_tree(std::string path_text, std::string_view language, TSParser* parser,
                                         const ParseSource& src, std::string content_hash,
                                         std::string_view fqn_path, std::int64_t file_id, ParseScope scope,
                                         const RustMacrosSeen* macros_seen) const {
  ParseBudget budget{0, parse_step_budget(src.bytes().size())};
  TreeHandle tree(parse_within_budget(parser, src.bytes(), budget));
  if (!tree && budget.spent > budget.allowed) {
    ts_parser_reset(parser);
    return failed(std::move(path_text), language, std::move(content_hash),
                  "Parse skipped: more than " + std::to_string(budget.allowed * kStepsPerCheck) +
                      " parser steps (the grammar's error recovery did not settle)");
  }
  if (!tree) {
    // A failed parse can leave the parser mid-way; start the next one clean.
    ts_parser_reset(parser);
    return failed(std::move(path_text), language, std::move(content_hash),
                  "Parse error: the parser produced no tree");
  }
  TSNode root = ts_tree_root_node(tree.get());
  // Read without its conditional directives where those broke the parse and
  // their absence mends it (treesitter_directives.h).
  std::optional<std::string> blanked_bytes;
  std::optional<std::string> blanked_text;
  std::optional<ParseSource> blanked_src;
  if (family_of(language) == Family::csharp && ts_node_has_error(root) &&
      (blanked_bytes = without_conditional_directives(src.bytes()))) {
    ParseBudget again{0, parse_step_budget(blanked_bytes->size())};
    TreeHandle mended(parse_within_budget(parser, *blanked_bytes, again));
    if (mended && !ts_node_has_error(ts_tree_root_node(mended.get()))) {
      blanked_text = without_conditional_directives(src.text());
      blanked_src.emplace(*blanked_bytes, blanked_text ? std::string_view(*blanked_text) : src.text());
      tree = std::move(mended);
      root = ts_tree_root_node(tree.get());
    } else if (!mended) {
      ts_parser_reset(parser);
    }
  }
  // References are read from the file's macros (and those it sees from
  // other files) expanded where they are called; an expansion may call
  // another macro, so a few rounds. Symbols stay the source's, but on the
  // rows of a call at item level, where they are the items it makes.
  std::vector<std::string> expanded;
  std::vector<ParseSource> expanded_src;
  TreeHandle expanded_tree;
  ExpandedRows rows;
  if (family_of(language) == Family::rust) {
    const std::string_view definitions = macros_seen ? std::string_view(macros_seen->definitions) : "";
    const ParseSource seen_src(definitions, definitions);
    TreeHandle seen_tree;
    std::optional<ForeignMacros> seen;
    if (!definitions.empty()) {
      ParseBudget again{0, parse_step_budget(definitions.size())};
      seen_tree.reset(parse_within_budget(parser, definitions, again));
      if (seen_tree) {
        seen.emplace(ForeignMacros{ts_tree_root_node(seen_tree.get()), seen_src});
      } else {
        ts_parser_reset(parser);
      }
    }
    constexpr int kExpansionRounds = 3;
    expanded.reserve(kExpansionRounds);
    expanded_src.reserve(kExpansionRounds);
    TSNode read = root;
    for (int round = 0; round < kExpansionRounds; ++round) {
      std::optional<Expansion> next = expand_file_macros(read, expanded_src.empty() ? src : expanded_src.back(),
                                                         seen ? &*seen : nullptr);
      if (!next) break;
      ParseBudget again{0, parse_step_budget(next->text.size())};
      TreeHandle parsed_again(parse_within_budget(parser, next->text, again));
      if (!parsed_again) {
        ts_parser_reset(parser);
        break;
      }
      rows.follow(*next);
      expanded.push_back(std::move(next->text));
      expanded_src.emplace_back(expanded.back(), expanded.back());
      expanded_tree = std::move(parsed_again);
      read = ts_tree_root_node(expanded_tree.get());
    }
  }
  ParseResult parsed = extract_parse(std::move(path_text), language, root, blanked_src ? *blanked_src : src,
                                     std::move(content_hash), fqn_path, file_id, scope,
                                     expanded_tree ? std::optional(ts_tree_root_node(expanded_tree.get()))
                                                   : std::nullopt,
                                     expanded_src.empty() ? nullptr : &expanded_src.back());
  if (!rows.item_calls.empty()) {
    place_made_items(parsed,
                     extract_symbols(ts_tree_root_node(expanded_tree.get()), expanded_src.back(), language, fqn_path,
                                     file_id)
                         .symbols,
                     rows);
  }
  if (macros_seen != nullptr && scope == ParseScope::symbols_and_references) {
    name_macro_homes(*macros_seen, parsed.references);
  }
  // Which code another build compiles is read off the directives as written.
  if (family_of(language) == Family::csharp && scope == ParseScope::symbols_and_references) {
    note_unbuilt_code(src.text(), parsed.symbols, parsed.references);
  }
  return parsed;
}

ParseResult TreeSitterEngine::extract_parse(std::string path_text, std::string_view language, TSNode root,
                                            const ParseSource& src, std::string content_hash,
                                            std::string_view fqn_path, std::int64_t file_id,
                                            ParseScope scope, std::optional<TSNode> references_root,
                                            const ParseSource* references_src) const {
  SymbolsAndErrors extracted = extract_symbols(root, src, language, fqn_path, file_id);
  if (extracted.skipped) {
    return failed(std::move(path_text), language, std::move(content_hash), std::move(extracted.errors.front()));
  }
  std::vector<ReferenceInfo> references;
  std::vector<BodyWord> words;
  if (scope == ParseScope::symbols_and_references) {
    // A data file's values are no code's words, and a lock file holds many.
    const bool code = CODE_LANGUAGES().count(std::string(language)) > 0;
    references = extract_references(references_root.value_or(root), references_src ? *references_src : src,
                                    language, code ? &words : nullptr);
  }
  return ParseResult{std::move(path_text),         std::string(language),
                     std::move(content_hash),      std::move(extracted.symbols),
                     std::move(references),        std::move(extracted.errors),
                     static_cast<int>(src.line_count()), std::move(words)};
}

}  // namespace quarno::engines
