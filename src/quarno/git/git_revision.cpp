#include "quarno/git/git_revision.h"

#include "quarno/common/utf8.h"
#include "quarno/engines/languages.h"
#include "quarno/engines/treesitter.h"
#include "quarno/fs/safe_reader.h"
#include "quarno/git/git.h"

namespace quarno::git {

namespace fs = std::filesystem;

namespace {

const engines::TreeSitterEngine& engine() {
  static const engines::TreeSitterEngine instance;
  return instance;
}

}  // namespace

std::unordered_map<std::string, std::string> read_files_at(const fs::path& root, const std::string& revision,
                                                           const std::vector<std::string>& paths) {
  std::unordered_map<std::string, std::string> contents;
  // "<rev>:<path>" lines; a name with a line break cannot be asked for this way.
  std::vector<std::string> asked;
  std::string request;
  for (const auto& path : paths) {
    if (path.empty() || path.find('\n') != std::string::npos) continue;
    asked.push_back(path);
    request += revision + ":" + path + "\n";
  }
  if (asked.empty()) return contents;
  const auto check = run_bytes(root, {"cat-file", "--batch-check"}, request);
  if (!check.ok) return contents;

  // Answers come in the order asked: "<id> blob <size>" or "<name> missing".
  std::vector<std::string> wanted_paths;
  std::string wanted;
  const auto lines = utf8::split(check.out, "\n");
  for (std::size_t i = 0; i < asked.size() && i < lines.size(); ++i) {
    const auto parts = utf8::split(lines[i], " ");
    if (parts.size() != 3 || parts[1] != "blob") continue;
    std::uint64_t size = 0;
    try {
      size = std::stoull(parts[2]);
    } catch (const std::exception&) {
      continue;
    }
    if (size > quarno::fs::kMaxReadBytes) continue;
    wanted_paths.push_back(asked[i]);
    wanted += parts[0] + "\n";
  }
  if (wanted_paths.empty()) return contents;
  const auto batch = run_bytes(root, {"cat-file", "--batch"}, wanted);
  if (!batch.ok) return contents;

  // "<id> blob <size>\n<bytes>\n" per object.
  const std::string& out = batch.out;
  std::size_t at = 0;
  for (const auto& path : wanted_paths) {
    const auto header_end = out.find('\n', at);
    if (header_end == std::string::npos) break;
    const auto parts = utf8::split(std::string_view(out).substr(at, header_end - at), " ");
    if (parts.size() != 3) break;
    const auto size = static_cast<std::size_t>(std::stoull(parts[2]));
    if (header_end + 1 + size > out.size()) break;
    contents[path] = out.substr(header_end + 1, size);
    at = header_end + 1 + size + 1;
  }
  return contents;
}

std::unordered_map<std::string, std::vector<models::Symbol>> symbols_at(
    const fs::path& root, const std::string& revision, const std::vector<std::string>& paths) {
  std::vector<std::string> supported;
  for (const auto& path : paths) {
    if (engines::detect_language(path)) supported.push_back(path);
  }
  std::unordered_map<std::string, std::vector<models::Symbol>> symbols;
  for (auto& [path, bytes] : read_files_at(root, revision, supported)) {
    const auto language = engines::detect_language(path);
    auto parsed = engine().parse_content(utf8::decode_replace(bytes), *language, path);
    auto& list = symbols[path];
    for (auto& symbol : parsed.symbols) {
      if (symbol.kind != "file") list.push_back(std::move(symbol));
    }
  }
  return symbols;
}

}  // namespace quarno::git
