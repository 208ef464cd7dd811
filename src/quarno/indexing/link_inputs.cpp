#include "quarno/indexing/link_inputs.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "quarno/common/sha256.h"

namespace quarno::indexing {

namespace {

// One symbol as other files read it.
std::string symbol_line(const models::Symbol& s) {
  std::string line = s.kind + '\x1f' + s.fqn + '\x1f' + s.name;
  for (const auto& base : s.bases) line += '\x1f' + base;
  return line;
}

std::string last_segment(const std::string& dotted) {
  const std::size_t cut = dotted.find_last_of(".:\\");
  return cut == std::string::npos ? dotted : dotted.substr(cut + 1);
}

}  // namespace

std::string path_key(const std::string& path) { return "f:" + path; }
std::string name_key(const std::string& name) { return "n:" + name; }

std::string link_surface(const std::vector<models::Symbol>& symbols, const std::vector<StoredReference>& references) {
  std::unordered_map<std::int64_t, const std::string*> fqn_of;
  std::vector<std::string> lines;
  lines.reserve(symbols.size());
  for (const auto& s : symbols) {
    if (s.id) fqn_of[*s.id] = &s.fqn;
    lines.push_back("s\x1f" + symbol_line(s));
  }
  for (const auto& ref : references) {
    if (ref.kind == "import") {
      lines.push_back("i\x1f" + ref.name + '\x1f' + ref.module + '\x1f' + ref.alias + '\x1f' + ref.form + '\x1f' +
                      ref.binds);
    } else if (!ref.binds.empty()) {
      const auto source = fqn_of.find(ref.source_id);
      lines.push_back("b\x1f" + (source == fqn_of.end() ? std::string() : *source->second) + '\x1f' + ref.binds +
                      '\x1f' + ref.kind + '\x1f' + ref.name + '\x1f' + ref.qualifier);
    }
  }
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const auto& line : lines) {
    all += line;
    all += '\n';
  }
  return sha256_hex(all);
}

void add_changed_names(const std::vector<models::Symbol>& before, const std::vector<models::Symbol>& after,
                       std::set<std::string>& names) {
  // Multisets of symbol lines: a line whose count differs changed.
  std::map<std::string, std::pair<int, const models::Symbol*>> count;
  for (const auto& s : before) {
    auto& entry = count[symbol_line(s)];
    entry.first += 1;
    entry.second = &s;
  }
  for (const auto& s : after) {
    auto& entry = count[symbol_line(s)];
    entry.first -= 1;
    entry.second = &s;
  }
  for (const auto& [line, entry] : count) {
    if (entry.first == 0) continue;
    names.insert(entry.second->name);
    for (const auto& base : entry.second->bases) names.insert(last_segment(base));
  }
}

std::string encode_inputs(const LinkInputs& inputs) {
  std::string out;
  for (const auto& key : inputs) {
    out += key;
    out += '\n';
  }
  return out;
}

}  // namespace quarno::indexing
