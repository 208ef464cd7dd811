// Overloads: of the callables a call's name reaches, those a call with its
// arguments can run (see engines::ReferenceInfo::arguments). First those
// whose parameter count fits the arguments (a variable count and defaults
// aside), then those whose parameter types fit what the arguments are known
// to be, the closest fit first; a variable count spread over the arguments
// only where no candidate takes them as written. How well one argument fits
// one parameter is the language's rule (LinkRules::parameter_fit); callables
// whose declaration states no parameters stay as they are.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "quarno/indexing/link_resolver.h"

namespace quarno::indexing {

namespace {

// The entries of "(a;b;c)"; none for a text of another shape.
std::optional<std::vector<std::string>> entries_of(const std::string& text) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return std::nullopt;
  std::vector<std::string> out;
  if (text.size() == 2) return out;
  std::size_t start = 1;
  for (;;) {
    const std::size_t end = text.find(';', start);
    if (end == std::string::npos || end > text.size() - 1) {
      out.push_back(text.substr(start, text.size() - 1 - start));
      return out;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

struct Parameter {
  std::string type;
  bool variadic = false;  // "T...": any number of T, or a T[]
  bool optional = false;  // has a default
};

Parameter parameter_of(std::string entry) {
  Parameter p;
  // An extension method's receiver is its first argument.
  if (entry.starts_with("this ")) entry.erase(0, 5);
  if (entry.ends_with("=")) {
    p.optional = true;
    entry.pop_back();
  }
  if (entry.ends_with("...")) {
    p.variadic = true;
    entry.resize(entry.size() - 3);
  }
  p.type = std::move(entry);
  return p;
}

bool arity_fits(const std::vector<Parameter>& params, std::size_t count) {
  std::size_t required = 0;
  bool variadic = false;
  for (const auto& p : params) {
    if (p.variadic) {
      variadic = true;
    } else if (!p.optional) {
      ++required;
    }
  }
  return count >= required && (variadic || count <= params.size());
}

// The last name of a dotted type, without the arity a generic type's
// reference carries ("Task`1").
std::string last_segment(std::string_view dotted) {
  const std::size_t cut = dotted.find_last_of('.');
  std::string_view last = cut == std::string_view::npos ? dotted : dotted.substr(cut + 1);
  return std::string(last.substr(0, last.find('`')));
}

}  // namespace

// The names an argument's type is known by: the type, then its ancestors'
// (in the tree, or as its declaration writes them); empty when unknown.
std::vector<std::string> Resolver::argument_type(const std::string& entry, const SymbolInfo& from, int depth) {
  if (entry.empty() || entry == "?" || depth > kMaxDepth) return {};
  if (entry == std::string(":") + engines::FUNCTION_LITERAL_TYPE) return {engines::FUNCTION_LITERAL_TYPE};
  const Entity e = path_entity(own_, from, entry, depth + 1);
  std::vector<std::string> names;
  if (e.kind == Entity::Kind::instance) {
    std::unordered_set<const SymbolInfo*> seen;
    std::vector<const SymbolInfo*> queue(e.symbols.begin(), e.symbols.end());
    for (std::size_t i = 0; i < queue.size() && i < 64; ++i) {
      const SymbolInfo* cls = queue[i];
      if (!seen.insert(cls).second) continue;
      names.emplace_back(cls->name);
      for (std::string_view written : cls->bases) names.push_back(last_segment(written));
      for (const SymbolInfo* base : bases_of(cls, depth + 1)) queue.push_back(base);
    }
    return names;
  }
  // A type the tree does not define (a literal's, a library's), by its name.
  if (e.empty() && entry.size() > 1 && entry[0] == ':' &&
      entry.find_first_of("():", 1) == std::string::npos) {
    names.push_back(last_segment(std::string_view(entry).substr(1)));
  } else if (e.empty()) {
    if (std::optional<std::string> declared = declared_type_name(entry, from, depth)) names.push_back(*declared);
  }
  return names;
}

// The name of the type a field or a method's result is declared of, where
// the tree does not define that type (`Utils.name`, `conn.describe()` of a
// String): the one type every declaration of the member names.
std::optional<std::string> Resolver::declared_type_name(const std::string& entry, const SymbolInfo& from, int depth) {
  // The last member of the path, outside any parentheses.
  std::size_t cut = std::string::npos;
  int open = 0;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (entry[i] == '(') ++open;
    if (entry[i] == ')') --open;
    if (open == 0 && (entry[i] == '.' || entry[i] == ':')) cut = i;
  }
  std::string member = cut == std::string::npos ? entry : entry.substr(cut + 1);
  std::string suffix;
  if (member.ends_with("()")) {
    member.resize(member.size() - 2);
    suffix = "()";
  }
  if (member.empty() || member.find_first_of("()[]") != std::string::npos) return std::nullopt;
  const Entity owner = cut == std::string::npos || cut == 0 ? Entity() : path_entity(own_, from, entry.substr(0, cut), depth + 1);
  const Entity found = cut == std::string::npos ? lookup(own_, &from, member, depth + 1) : member_of(owner, member, depth + 1, false);
  std::optional<std::string> out;
  for (const SymbolInfo* s : found.symbols) {
    const FileModel* home = home_of(s);
    if (home == nullptr || (suffix.empty() ? s->kind != "variable" : !is_callable(s->kind))) return std::nullopt;
    read_name(*home, s->name);
    const auto bound = home->assigned.find(std::string(s->fqn) + suffix);
    if (bound == home->assigned.end()) return std::nullopt;
    for (const StoredReference* ref : bound->second) {
      if (ref->kind != "type") continue;
      const std::string name = last_segment(ref->name);
      if (out && *out != name) return std::nullopt;
      out = name;
    }
  }
  return out;
}

Symbols Resolver::overloads(const Symbols& candidates, const std::string& arguments, const SymbolInfo& from,
                            int depth) {
  const std::optional<std::vector<std::string>> entries = entries_of(arguments);
  if (!entries) return candidates;
  struct Candidate {
    const SymbolInfo* symbol;
    std::vector<Parameter> params;
  };
  std::vector<Candidate> declared;
  Symbols out;
  for (const SymbolInfo* s : candidates) {
    const FileModel* home = home_of(s);
    std::optional<std::vector<std::string>> params;
    if (home != nullptr && (s->kind == "method" || s->kind == "function")) {
      read_name(*home, s->name);
      const auto found = home->parameters.find(s->id);
      if (found != home->parameters.end()) params = entries_of(found->second->arguments);
    }
    if (!params) {
      // Nothing states its parameters; what cannot be called is no overload.
      if (is_callable(s->kind)) out.push_back(s);
      continue;
    }
    Candidate c{s, {}};
    for (auto& entry : *params) c.params.push_back(parameter_of(std::move(entry)));
    if (arity_fits(c.params, entries->size())) declared.push_back(std::move(c));
  }
  if (declared.size() < 2) {
    for (const auto& c : declared) out.push_back(c.symbol);
    return out;
  }
  // Then the types: the candidates every argument fits, the closest first.
  std::vector<std::optional<std::vector<std::string>>> types(entries->size());
  const auto fit_at = [&](const std::vector<Parameter>& params, std::size_t i) {
    if (!types[i]) types[i] = argument_type((*entries)[i], from, depth);
    const Parameter& p = params[std::min(i, params.size() - 1)];
    if (!p.variadic) return rules_.parameter_fit(p.type, *types[i]);
    // A variable count takes its element type, or, as the last argument,
    // an array of it.
    int fit = rules_.parameter_fit(p.type, *types[i]);
    if (i + 1 == entries->size() && i + 1 == params.size()) fit = std::max(fit, rules_.parameter_fit(p.type + "[]", *types[i]));
    return fit;
  };
  // Whether the call runs `params` as written: no variable count, or its
  // array passed whole (`f(names)` for `f(String... names)`).
  const auto as_written = [&](const std::vector<Parameter>& params) {
    if (params.empty() || !params.back().variadic) return true;
    if (params.size() != entries->size()) return false;
    std::size_t last = params.size() - 1;
    if (!types[last]) types[last] = argument_type((*entries)[last], from, depth);
    return rules_.parameter_fit(params.back().type + "[]", *types[last]) >= 0;
  };
  struct Scored {
    const SymbolInfo* symbol;
    int score;
    bool spread;  // takes the arguments only by spreading a variable count
  };
  std::vector<Scored> scored;
  // Whether some candidate is shown to take the arguments as written: every
  // argument's type known to fit.
  bool written = false;
  for (const auto& c : declared) {
    int score = 0;
    bool shown = true;
    for (std::size_t i = 0; i < entries->size() && score >= 0; ++i) {
      const int fit = fit_at(c.params, i);
      score = fit < 0 ? -1 : score + fit;
      shown = shown && fit > 0;
    }
    if (score < 0) continue;
    const bool spread = !as_written(c.params);
    written = written || (shown && !spread);
    scored.push_back({c.symbol, score, spread});
  }
  int best = -1;
  for (const auto& s : scored) {
    if (!(written && s.spread)) best = std::max(best, s.score);
  }
  for (const auto& s : scored) {
    if (s.score == best && !(written && s.spread)) out.push_back(s.symbol);
  }
  return out;
}

}  // namespace quarno::indexing
