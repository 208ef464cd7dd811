/*
 * Holds the fixed table of tool descriptions: each tool name maps to a short summary, longer
 * guidance, and a JSON annotations object built from three hint flags. build_table fills the
 * table. TOOL_DESCRIPTIONS builds it lazily once and returns that same instance on every call.
 * get_full_description joins one tool's summary and details. The texts refer to one another by
 * tool name, so renaming a tool means changing its key and every text that mentions it.
 */
#include "quarno/tools/tool_descriptions.h"

namespace quarno::tools {

namespace {

// Hint flags copied into each entry's annotations; the defaults describe a tool that only reads.
struct Hints {
  bool read_only = true;
  // Only kDrops sets this, so only tools that drop stored entries are marked destructive.
  bool destructive = false;
  // kReads and kDrops keep this true, while kWrites sets it false, so its tools are marked as not
  // idempotent.
  bool idempotent = true;
};

// Read-only, not destructive, idempotent: the hints of every lookup tool.
constexpr Hints kReads{};
// Writes that add or refresh entries and remove nothing the agent relies on.
constexpr Hints kWrites{false, false, false};
// Writes that drop stored entries.
constexpr Hints kDrops{false, true, true};

// Builds one description. title goes only into the annotations, while summary and details become
// the text fields. openWorldHint is the constant false, and since every entry in build_table comes
// through here, no tool is marked open-world.
ToolDescription entry(const char* title, const char* summary, const char* details, Hints hints) {
  Json annotations = Json::object();
  annotations["title"] = title;
  annotations["readOnlyHint"] = hints.read_only;
  annotations["destructiveHint"] = hints.destructive;
  annotations["idempotentHint"] = hints.idempotent;
  annotations["openWorldHint"] = false;
  return ToolDescription{summary, details, std::move(annotations)};
}

// Each key is the name a client calls the tool by. Assigning the same key twice keeps only the
// later entry, so names must stay distinct.
std::unordered_map<std::string, ToolDescription> build_table() {
  std::unordered_map<std::string, ToolDescription> t;
  // These details name the status values "ready", "indexing" and "error". force_reindex's text
  // tells the agent to poll here until "ready", so both texts must use the same words.
  t["index_status"] = entry(
      "Index status",
      "Report the server's state and the size of the index.",
      "Call this first in a session, and again while indexing runs. Returns status (\"ready\", "
      "\"indexing\" or \"error\"), health, branch, progress (percent of the running indexing "
      "run's files, 100 when none runs), files_indexed, symbols_indexed, last_updated (when the "
      "last completed indexing run finished, whichever process ran it; null before any), "
      "errors_count and last_index (type, completion time, duration and rate of the last "
      "completed re-index, or null). Answers from the other tools may be incomplete while status "
      "is \"indexing\".",
      kReads);
  // Refers to get_components for component_filter values; the two texts must stay in step.
  t["build_context_pack"] = entry(
      "Build context pack",
      "Gather the symbols most relevant to a task, packed into a token budget.",
      "Use at the start of a coding task instead of reading many files: describe the task in plain "
      "words and get the matching symbols (qualified name, kind, file, line, signature, doc "
      "comment, optionally a code snippet), the files they live in and recommendations for next "
      "steps. Narrow it with component_filter (see get_components) and prefer_kinds; raise "
      "token_budget for broader exploration.",
      kReads);
  // The ranking order listed here is a promise to the agent, so it must keep matching the order in
  // which search_symbols returns hits.
  t["search_symbols"] = entry(
      "Search symbols",
      "Find classes, functions, methods and other symbols by (partial) name.",
      "Case-insensitive match on symbol names, optionally limited to one kind ('class', "
      "'function', 'method', 'variable', 'constant', 'interface', 'type', 'enum', 'module'). Exact "
      "names come first, then names that start with the query, names that contain it and symbols "
      "whose qualified name contains it; within each group code comes before documentation and "
      "configuration files and definitions before variables. Returns a page of hits with fqn, "
      "name, kind, file, line, signature and doc comment; include_snippets adds the source. "
      "Use the fqn of a hit with get_symbol, get_references, get_callers or analyze_impact. "
      "Paginate with limit and offset.",
      kReads);
  // Names the three tools that yield an fqn; renaming any of them means editing this text.
  t["get_symbol"] = entry(
      "Get symbol",
      "Get the full details of one symbol by its fully qualified name.",
      "Returns found, the symbol's name, kind, file, start and end line, signature, export flag "
      "and doc comment. Take the fqn from search_symbols, get_file_symbols or get_definition.",
      kReads);
  t["get_references"] = entry(
      "Get references",
      "List the places that refer to a symbol (calls, imports, type uses).",
      "Use before changing or removing a symbol to see who depends on it. Each reference gives "
      "the file, the line where the reference is written, that line's text as context, the "
      "referring symbol and the kind of use (the first place when one symbol refers to it "
      "several times). Paginate with limit and offset.",
      kReads);
  // The component names returned here are the ones build_context_pack and get_dependencies take,
  // which is why these three texts refer to each other.
  t["get_components"] = entry(
      "Get components",
      "List the repository's architectural components with their sizes.",
      "Components are groups of files found from directory conventions (api, services, models, "
      "tests, ...). Each entry gives name, layer, path pattern, file count and symbol count. Use "
      "the names as component_filter in build_context_pack or with get_dependencies.",
      kReads);
  t["get_api_endpoints"] = entry(
      "Get API endpoints",
      "List the symbols that look like API endpoints: controllers, route handlers and exported "
      "entry points.",
      "Use to learn a service's public surface. Each endpoint gives fqn, name, kind, file, line, "
      "signature and component. Filter with kind ('class' for controllers, 'function' or "
      "'method' for handlers).",
      kReads);
  t["get_dependencies"] = entry(
      "Get dependencies",
      "Show which components depend on which, counted by references between their files.",
      "Give a component name to see only what it depends on; omit it for the whole picture. Each "
      "entry gives source, target and the number of references.",
      kReads);
  // Uses kWrites: the call changes the index, removes nothing the agent relies on, and is marked
  // not idempotent.
  t["force_reindex"] = entry(
      "Force re-index",
      "Rebuild the index in the background.",
      "Use when answers look stale (files changed outside the agent's view) or after large "
      "changes. Returns at once with \"accepted\" or \"failed\"; poll index_status until status "
      "is \"ready\" again.",
      kWrites);
  // The advice to confirm with get_references matters because the candidates rest only on indexed
  // references.
  t["get_dead_code"] = entry(
      "Get dead code",
      "Find symbols that nothing in the index refers to.",
      "Use for clean-up work. Candidates are the symbols of code files that are not exported, "
      "not in tests and not entry points, and that no indexed reference names; narrow them to "
      "one component. Check candidates with get_references before deleting: dynamic uses are "
      "not indexed.",
      kReads);
  t["find_circular_dependencies"] = entry(
      "Find circular dependencies",
      "Detect dependency cycles between components or, with level 'file', between files.",
      "Use when untangling architecture or chasing import-order problems. Each cycle lists its "
      "nodes in order and its type.",
      kReads);
  t["analyze_impact"] = entry(
      "Analyze impact",
      "Estimate what a change to one symbol affects.",
      "Use before refactoring: returns the direct and transitive callers, the affected files, "
      "components and tests of the symbol given by fqn, and an impact score.",
      kReads);
  t["get_duplicate_code"] = entry(
      "Get duplicate code",
      "Find groups of symbols whose bodies are the same or nearly the same.",
      "Use to spot copy-pasted code worth merging. Each group lists its members (fqn, kind, file "
      "and length in lines) with their member count and average similarity.",
      kReads);
  // Describes the answer built by handle_get_tests_for: each entry is a path with imported_symbols
  // of fqn, name and import_line, as file_entries writes them.
  t["get_tests_for"] = entry(
      "Get tests for",
      "Find the test files that exercise a source file.",
      "Use after changing a file to know which tests to run or update. Each entry gives a test "
      "file and the symbols of the source file it imports, with the line of each import.",
      kReads);
  // Its answer is the one from handle_get_code_for_test, which also carries total_count and an
  // error that names a path that was not found.
  t["get_code_for_test"] = entry(
      "Get code for test",
      "Find the source files that a test file covers.",
      "Use when a test fails to jump to the code under test.",
      kReads);
  // The fields described here come from TimingCollector::get_all_stats. The count and the average
  // cover every recorded call, while the 95th percentile, minimum and maximum cover only the
  // latest kWindow successful ones. All are 0.0 for a tool whose calls all failed.
  t["get_tool_performance_stats"] = entry(
      "Tool performance stats",
      "Report how often each tool was called, how long the calls took and how many failed.",
      "For diagnosing slow or failing tools. Each entry gives the call count, average, 95th "
      "percentile, minimum and maximum latency in milliseconds, and the error count.",
      kReads);
  t["get_file_symbols"] = entry(
      "Get file symbols",
      "List every symbol defined in one file, in source order.",
      "A quick outline of a file without reading it: each symbol gives fqn, kind, line range, "
      "signature, export flag and doc comment. The path is relative to the repository root.",
      kReads);
  t["get_definition"] = entry(
      "Get definition",
      "Find where a name is defined.",
      "Give a symbol name (optionally the file where it is used, to rank nearby definitions "
      "first). Returns candidate definitions with fqn, file, line and a confidence, the most "
      "likely first.",
      kReads);
  t["get_callers"] = entry(
      "Get callers",
      "Find the functions and methods that call a symbol, up to a chosen depth.",
      "Use to trace how code is reached. Each caller gives fqn, file, line and its depth (1 for "
      "direct callers). Paginate with limit and offset.",
      kReads);
  t["list_files"] = entry(
      "List files",
      "List the indexed files, filtered by path prefix, pattern or component.",
      "Use to explore the repository's layout. Entries give path, language and component, and "
      "with include_stats the symbol counts. Paginate with limit and offset.",
      kReads);
  t["get_file_imports"] = entry(
      "Get file imports",
      "List what one file imports: names resolved to indexed symbols, and the others.",
      "Use to understand a file's dependencies before editing it. Internal entries give the "
      "imported symbol and its file, external ones the name and the line of the import.",
      kReads);
  t["search_code"] = entry(
      "Search code",
      "Search the text of the indexed files, by plain text or regular expression.",
      "Use for strings, comments, configuration keys and anything that is not a symbol name "
      "(for names prefer search_symbols). Matches give file, line, the line's text and optional "
      "context lines.",
      kReads);
  t["get_recent_changes"] = entry(
      "Get recent changes",
      "List the files changed in git over a recent period.",
      "Use to catch up with recent work. Entries give the file, change type, number of commits, "
      "authors and the last commit.",
      kReads);
  t["get_hotspots"] = entry(
      "Get hotspots",
      "List the files that change most often (churn hotspots) in git history.",
      "Hotspots are where bugs and merge conflicts concentrate; entries give the change count, "
      "the number of authors and the lines added and deleted.",
      kReads);
  t["get_branch_diff"] = entry(
      "Get branch diff",
      "List the files that differ between two git branches, with line counts.",
      "Use to review a branch or to scope a pull request. Compares head_branch (the current "
      "branch by default) with its merge base with base_branch (the repository's default branch "
      "by default: main, master or the remote's HEAD). Entries give the file, its status and "
      "the lines added and deleted.",
      kReads);
  t["get_type_hierarchy"] = entry(
      "Get type hierarchy",
      "Show the base types and subtypes of a class or interface.",
      "Use before changing a class that others extend or implement.",
      kReads);
  t["get_related_files"] = entry(
      "Get related files",
      "Find files related to one file: what it imports, what imports it, its tests or tested "
      "code, configuration files and files in the same directory.",
      "Use to know what else to open when working on a file. Entries give the path, the kinds of "
      "relation and a confidence; relationship_types narrows them to test, config, imports or "
      "directory.",
      kReads);
  t["find_similar"] = entry(
      "Find similar",
      "Find symbols that resemble a given symbol in name, parameters and length.",
      "Use to find existing implementations to follow or to reuse. Entries give the symbol and a "
      "similarity score.",
      kReads);
  // Uses kWrites because storing adds or refreshes an entry; a repeated store is not marked
  // idempotent.
  t["store_understanding"] = entry(
      "Store understanding",
      "Save your analysis of a file, class, module or the whole project for later sessions.",
      "Call after you have worked out what some code does: give scope, target, purpose, "
      "importance and optional key points, dependencies, patterns and gotchas. A later "
      "recall_understanding returns it, marked stale when the code has changed since.",
      kWrites);
  t["recall_understanding"] = entry(
      "Recall understanding",
      "Retrieve a stored understanding of a file, class, module or the project.",
      "Call before reading code you may have analysed before: a fresh entry saves re-reading the "
      "files. Returns whether one was found, whether it is still fresh and its content.",
      kReads);
  t["get_understanding_stats"] = entry(
      "Understanding stats",
      "Summarise the stored understandings by scope, with freshness.",
      "Use to see what has been analysed already. Optional arguments: limit, offset, filter, "
      "scope, sort_by, include_fresh, case_insensitive.",
      kReads);
  // The only entry given kDrops, so it is the only tool whose annotations say destructive.
  t["invalidate_understanding"] = entry(
      "Invalidate understanding",
      "Delete stored understandings that are wrong or outdated.",
      "Give the target and optionally a scope ('file', 'class', 'module' or 'all').",
      kDrops);
  t["build_delta_context_pack"] = entry(
      "Build delta context pack",
      "Gather context for the changes between two branches: changed symbols, affected files and "
      "their callers.",
      "Use when reviewing or continuing work on a branch. Defaults compare the current branch "
      "with its base; fits the answer into token_budget.",
      kReads);
  t["map_trace_to_symbols"] = entry(
      "Map trace to symbols",
      "Map a stack trace or error output to the indexed symbols it passes through.",
      "Paste the trace: returns the matching symbols with files and lines, optionally with their "
      "callers, within token_budget.",
      kReads);
  t["get_recommended_tests"] = entry(
      "Get recommended tests",
      "Recommend the tests to run for a set of changed files (or a branch's changes).",
      "Give changed_files or base_branch; include_transitive follows callers to tests further "
      "away.",
      kReads);
  t["build_doc_pack"] = entry(
      "Build doc pack",
      "Gather the repository's documentation (readme, architecture, contributing, changelog, "
      "configuration, API docs) into a token budget.",
      "Use when starting on an unfamiliar repository.",
      kReads);
  // The table is filled once here and kept by TOOL_DESCRIPTIONS; nothing changes it afterwards.
  return t;
}

}  // namespace

// A function-local static is initialised once, even when first calls run concurrently, so every
// caller shares the same table.
const std::unordered_map<std::string, ToolDescription>& TOOL_DESCRIPTIONS() {
  static const auto table = build_table();
  return table;
}

std::string get_full_description(const std::string& name) {
  // .at throws std::out_of_range for a name missing from the table, so callers must pass a known
  // tool name.
  const ToolDescription& tool = TOOL_DESCRIPTIONS().at(name);
  // A blank line separates the two parts, for example "Find where a name is defined." followed by
  // "\n\n" and then the details.
  return tool.summary + "\n\n" + tool.details;
}

}  // namespace quarno::tools
