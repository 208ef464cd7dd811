// Overloads: of the callables a call's name reaches, those a call with its
// arguments can run (see engines::ReferenceInfo::arguments). First those
// whose parameter count fits the arguments (a variable count and defaults
// aside), then those whose parameter types fit what the arguments are known
// to be, the closest fit first; a variable count spread over the arguments
// only where no candidate takes them as written. How well one argument fits
// one parameter is the language's rule (LinkRules::parameter_fit); callables
// whose declaration states no parameters stay as they are. Before those,
// what a call can name at all: a method of as many type parameters as it
// writes type arguments (or can infer), and no declaration only another
// build compiles.

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quarno/indexing/link_parameter_fit.h"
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
  std::string type_arguments;  // "<A,B>" where the declaration writes them
  bool variadic = false;  // "T...": any number of T, or a T[]
  bool optional = false;  // has a default
  bool by_reference = false;  // "out T": takes only a variable passed so
};

// Whether an entry is marked passed by reference ("out x"), the mark cut.
bool cut_by_reference(std::string& entry) {
  if (!entry.starts_with("out ")) return false;
  entry.erase(0, 4);
  return true;
}

// Splits the type arguments a type is written with ("<A,B>") off `text`.
std::string cut_type_arguments(std::string& text) {
  const std::size_t open = text.find('<');
  if (open == std::string::npos || !text.ends_with(">")) return {};
  std::string out = text.substr(open);
  text.resize(open);
  return out;
}

// The entries of "<A,B<C,D>>": "A", "B<C,D>"; none of "<>".
std::vector<std::string_view> type_argument_list(std::string_view written) {
  std::vector<std::string_view> out;
  if (written.size() <= 2) return out;
  written = written.substr(1, written.size() - 2);
  std::size_t start = 0;
  int open = 0;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '<') ++open;
    if (written[i] == '>') --open;
    if (written[i] == ',' && open == 0) {
      out.push_back(written.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(written.substr(start));
  return out;
}

// How many type arguments an argument's type is known to be written with:
// a value of a declared type (":Func`3", ":Action"); none where unknown.
std::optional<std::size_t> argument_arity(const std::string& entry, std::string_view written) {
  if (!written.empty()) return type_argument_list(written).size();
  if (entry.size() < 2 || entry[0] != ':' || entry.find_first_of("():.[", 1) != std::string::npos) return std::nullopt;
  const std::size_t tick = entry.find('`');
  if (tick == std::string::npos) return 0;
  return static_cast<std::size_t>(std::atoi(entry.c_str() + tick + 1));
}

Parameter parameter_of(std::string entry) {
  Parameter p;
  // An extension method's receiver is its first argument.
  if (entry.starts_with("this ")) entry.erase(0, 5);
  p.by_reference = cut_by_reference(entry);
  if (entry.ends_with("=")) {
    p.optional = true;
    entry.pop_back();
  }
  if (entry.ends_with("...")) {
    p.variadic = true;
    entry.resize(entry.size() - 3);
  }
  p.type_arguments = cut_type_arguments(entry);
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

// How well an argument's written type arguments ("<A,B<C>>") fit a
// parameter's: kNoFit where they name other types, both known ("?" a type
// variable of the callee, which takes any), however deep; else the count of
// types they agree on, so that `F(IList<int>)` wins over `F<T>(IList<T>)`.
int type_lists_fit(std::string_view have, std::string_view want) {
  const std::vector<std::string_view> given = type_argument_list(have);
  const std::vector<std::string_view> wanted = type_argument_list(want);
  if (given.size() != wanted.size()) return kNoFit;
  int agreed = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (given[i] == "?" || wanted[i] == "?") continue;
    const std::size_t a = given[i].find('<');
    const std::size_t b = wanted[i].find('<');
    if (given[i].substr(0, a) != wanted[i].substr(0, b)) return kNoFit;
    ++agreed;
    if (a == std::string_view::npos || b == std::string_view::npos) continue;
    const int inner = type_lists_fit(given[i].substr(a), wanted[i].substr(b));
    if (inner < 0) return kNoFit;
    agreed += inner;
  }
  return agreed;
}

// How well an argument's type arguments fit a parameter's of the same type
// (see type_lists_fit): also by their count alone, where the argument's
// declared type is known with no arguments written (":Func`3", ":Action").
int type_arguments_fit(const std::string& entry, std::string_view given, std::string_view wanted) {
  const std::optional<std::size_t> arity = argument_arity(entry, given);
  if (!arity) return 0;
  if (*arity != type_argument_list(wanted).size()) return kNoFit;
  return given.empty() ? 0 : type_lists_fit(given, wanted);
}

}  // namespace

// The names an argument's type is known by: the type, then its ancestors'
// (in the tree, or as its declaration writes them); empty when unknown.
std::vector<std::string> Resolver::argument_type(const std::string& entry, const SymbolInfo& from, int depth) {
  if (entry.empty() || entry == "?" || depth > kMaxDepth) return {};
  if (entry == std::string(":") + engines::FUNCTION_LITERAL_TYPE) return {engines::FUNCTION_LITERAL_TYPE};
  const Entity e = path_entity(own_, from, entry, depth + 1);
  std::vector<std::string> names;
  // Whether every type the value's type derives from is among the names.
  bool whole = true;
  // A type of the library, with what the language knows it derives from.
  const auto add_library = [&](std::string name) {
    const std::vector<std::string> bases = rules_.library_bases(name);
    names.push_back(std::move(name));
    names.insert(names.end(), bases.begin(), bases.end());
    return !bases.empty();
  };
  if (e.kind == Entity::Kind::instance) {
    std::unordered_set<const SymbolInfo*> seen;
    std::vector<const SymbolInfo*> queue(e.symbols.begin(), e.symbols.end());
    for (std::size_t i = 0; i < queue.size() && i < 64; ++i) {
      const SymbolInfo* cls = queue[i];
      // What an instance holds beside its classes (the member it was read
      // through) names no type.
      if (!is_class_like(cls->kind) || !seen.insert(cls).second) continue;
      names.emplace_back(cls->name);
      // Every enum derives from the language's Enum without naming it.
      if (cls->kind == "enum") names.emplace_back("Enum");
      const Symbols bases = bases_of(cls, depth + 1);
      for (std::string_view written : cls->bases) {
        std::string base = last_segment(written);
        const bool in_tree = std::any_of(bases.begin(), bases.end(), [&](const SymbolInfo* b) { return b->name == base; });
        if (in_tree) {
          names.push_back(std::move(base));
        } else if (!add_library(std::move(base))) {
          whole = false;
        }
      }
      queue.insert(queue.end(), bases.begin(), bases.end());
    }
    if (queue.size() > 64) whole = false;
  } else if (e.empty() && entry.size() > 1 && entry[0] == ':' && entry.find_first_of("():", 1) == std::string::npos) {
    // A type the tree does not define (a literal's, a library's), by its name.
    whole = add_library(last_segment(std::string_view(entry).substr(1)));
  } else if (e.empty() || e.kind == Entity::Kind::symbols) {
    // A field of a type the tree does not define (a primitive, an array, a
    // type variable's "?": some object), or what the library returns.
    std::optional<std::string> declared = declared_type_name(entry, from, depth);
    whole = declared && add_library(std::move(*declared));
  } else {
    whole = false;
  }
  if (whole && !names.empty()) names.emplace_back(kWholeAncestry);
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
  // What a call returns ("()"), an element ("[]"), or both.
  const std::size_t split = member.find_first_of("([");
  const std::string suffix = split == std::string::npos ? std::string() : member.substr(split);
  member.resize(std::min(split, member.size()));
  if (member.empty() || (suffix != "" && suffix != "()" && suffix != "[]" && suffix != "()[]")) return std::nullopt;
  const bool called = suffix.starts_with("()");
  const Entity owner = cut == std::string::npos || cut == 0 ? Entity() : path_entity(own_, from, entry.substr(0, cut), depth + 1);
  const Entity found = cut == std::string::npos ? lookup(own_, &from, member, depth + 1) : member_of(owner, member, depth + 1, false);
  if (found.empty() && called) {
    // A method of the library, by its receiver's type where the code states
    // one (`Double.x()`, `field.get(o)` of a Field): its name alone tells too.
    std::string type;
    if (owner.empty() && cut != std::string::npos && cut > 0) {
      const std::string receiver = entry.substr(0, cut);
      const std::vector<std::string> names = argument_type(receiver, from, depth + 1);
      if (!names.empty()) {
        type = names.front();
      } else if (receiver.find_first_of(".:()[]") == std::string::npos) {
        type = receiver;  // a class the tree does not define, named for its statics
      }
    }
    // An array's copy is of its type.
    std::optional<std::string> result = member == "clone" && type.ends_with("[]") ? type : rules_.library_result(type, member);
    if (!result || suffix == "()") return result;
    if (!result->ends_with("[]")) return std::nullopt;
    return result->substr(0, result->size() - 2);
  }
  std::optional<std::string> out;
  for (const SymbolInfo* s : found.symbols) {
    const FileModel* home = home_of(s);
    // A field and a method may share a name: the one the entry reads.
    if (called ? !is_callable(s->kind) : s->kind != "variable" && s->kind != "constant") continue;
    if (home == nullptr) return std::nullopt;
    read_name(*home, s->name);
    const auto bound = home->assigned.find(std::string(s->fqn) + suffix);
    if (bound == home->assigned.end()) return std::nullopt;
    // What the declaration states holds over what code assigns elsewhere.
    const bool declared = std::any_of(bound->second.begin(), bound->second.end(), [&](const StoredReference* ref) {
      return ref->kind == "type" && ref->line == s->start_line;
    });
    for (const StoredReference* ref : bound->second) {
      if (ref->kind != "type" || (declared && ref->line != s->start_line)) continue;
      const std::string name = last_segment(ref->name);
      if (out && *out != name) return std::nullopt;
      out = name;
    }
  }
  return out;
}

void Resolver::keep_fitting_namesakes(Symbols& symbols, const std::string& arguments, const SymbolInfo& from,
                                      bool told) {
  const auto function = [](const SymbolInfo* s) { return is_callable(s->kind) && !is_class_like(s->kind); };
  Symbols functions;
  for (const SymbolInfo* s : symbols) {
    if (function(s)) functions.push_back(s);
  }
  if (functions.size() < 2) return;
  Symbols fitting = overloads(functions, arguments, from, 0);
  if (told && fitting.size() > 1) fitting.clear();
  std::erase_if(symbols, [&](const SymbolInfo* s) {
    return function(s) && std::find(fitting.begin(), fitting.end(), s) == fitting.end();
  });
}

void Resolver::keep_written_arity(Symbols& methods, const std::string& form) {
  const std::optional<int> written =
      form.starts_with("`") ? std::optional<int>(std::atoi(form.c_str() + 1)) : std::nullopt;
  std::erase_if(methods, [&](const SymbolInfo* s) {
    const FileModel* home = s->kind == "method" || s->kind == "function" ? home_of(s) : nullptr;
    if (home == nullptr) return false;
    read_name(*home, s->name);
    const auto found = home->arities.find(s->id);
    const int declared = found == home->arities.end() ? 0 : found->second;
    if (written) return declared != *written;
    // Type arguments not written are inferred from the arguments: a method
    // whose parameters name none of its type parameters ("?") takes none so.
    const auto params = declared == 0 ? home->parameters.end() : home->parameters.find(s->id);
    return params != home->parameters.end() && params->second->arguments.find('?') == std::string::npos;
  });
}

void Resolver::keep_built(Symbols& declarations, const SymbolInfo& from, int line) {
  for (const auto& [first, last] : own_.unbuilt_lines) {
    if (line >= first && line <= last) return;
  }
  // A member of a class another build compiles is that build's too.
  const auto unbuilt = [&](const SymbolInfo* s) {
    const FileModel* home = home_of(s);
    if (home == nullptr) return false;
    read_name(*home, s->name);
    for (const SymbolInfo* at = s; at != nullptr; at = home->parent_of(*at)) {
      if (home->unbuilt.count(at->id)) return true;
    }
    return false;
  };
  if (unbuilt(&from)) return;
  std::erase_if(declarations, unbuilt);
}

Symbols Resolver::overloads(const Symbols& candidates, const std::string& arguments, const SymbolInfo& from,
                            int depth) {
  std::optional<std::vector<std::string>> entries = entries_of(arguments);
  if (!entries) return candidates;
  // The type arguments each argument's local is declared with, if shown.
  std::vector<std::string> type_arguments(entries->size());
  std::vector<bool> by_reference(entries->size());
  for (std::size_t i = 0; i < entries->size(); ++i) {
    by_reference[i] = cut_by_reference((*entries)[i]);
    type_arguments[i] = cut_type_arguments((*entries)[i]);
  }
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
    if (p.by_reference != by_reference[i]) return kNoFit;
    if (!p.variadic) return rules_.parameter_fit(p.type, *types[i]);
    // A variable count takes its element type, or, as the last argument,
    // an array of it.
    int fit = rules_.parameter_fit(p.type, *types[i]);
    if (i + 1 == entries->size() && i + 1 == params.size()) fit = std::max(fit, rules_.parameter_fit(p.type + "[]", *types[i]));
    return fit;
  };
  // Whether the call runs `params` as written: no variable count, or its
  // array passed whole (`f(names)` for `f(String... names)`, also of a type
  // variable's elements). An argument of a type the code does not show is
  // rarely an array: spread, so a candidate taking it as written
  // (`(string, object)` beside `(string, params object[])`) is the one the
  // compiler picks.
  const auto as_written = [&](const std::vector<Parameter>& params) {
    if (params.empty() || !params.back().variadic) return true;
    if (params.size() != entries->size()) return false;
    std::size_t last = params.size() - 1;
    if (!types[last]) types[last] = argument_type((*entries)[last], from, depth);
    const std::vector<std::string>& given = *types[last];
    const int whole = rules_.parameter_fit(params.back().type + "[]", given);
    return whole > 0 || (whole == 0 && !given.empty() && given[0].ends_with("[]"));
  };
  struct Scored {
    const SymbolInfo* symbol;
    int score;
    bool spread;  // takes the arguments only by spreading a variable count
  };
  std::vector<Scored> scored;
  // Whether some candidate is shown to take the arguments as written: every
  // argument's type known to fit.
  bool shown_as_written = false;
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
    shown_as_written = shown_as_written || (shown && !spread);
    scored.push_back({c.symbol, score, spread});
  }
  // A variable count spread over the arguments is the last resort: it
  // drops where a candidate taking them as written fits as well.
  int best_written = -1;
  int best_spread = -1;
  for (const auto& s : scored) {
    int& best_of_kind = s.spread ? best_spread : best_written;
    best_of_kind = std::max(best_of_kind, s.score);
  }
  const bool drop_spread = shown_as_written || (best_written >= 0 && best_written >= best_spread);
  int best = -1;
  for (const auto& s : scored) {
    if (!(drop_spread && s.spread)) best = std::max(best, s.score);
  }
  // Of the closest fits, those whose parameters are the nearest of the
  // arguments' types (a Reader before a Closeable): the most specific.
  const auto distance = [&](const SymbolInfo* symbol) {
    std::size_t sum = 0;
    for (const auto& c : declared) {
      if (c.symbol != symbol) continue;
      for (std::size_t i = 0; i < entries->size(); ++i) {
        const std::vector<std::string>& names = *types[i];
        const std::string& want = c.params[std::min(i, c.params.size() - 1)].type;
        const auto at = std::find(names.begin(), names.end(), want);
        if (at != names.end()) sum += static_cast<std::size_t>(at - names.begin());
      }
    }
    return sum;
  };
  std::size_t nearest = std::numeric_limits<std::size_t>::max();
  for (const auto& s : scored) {
    if (s.score == best && !(drop_spread && s.spread)) nearest = std::min(nearest, distance(s.symbol));
  }
  // Of those, the ones whose parameters' type arguments fit the arguments'
  // best (`Func<T>` against a `Func<T, int>`, `x => ...` against an
  // `Action<T, int>`), where any fits at all.
  std::vector<bool> element_read(entries->size());
  const auto type_arguments_score = [&](const SymbolInfo* symbol) {
    int sum = 0;
    for (const auto& c : declared) {
      if (c.symbol != symbol) continue;
      for (std::size_t i = 0; i < entries->size(); ++i) {
        const Parameter& p = c.params[std::min(i, c.params.size() - 1)];
        if (!types[i] || types[i]->empty()) continue;
        if ((*types[i])[0] == engines::FUNCTION_LITERAL_TYPE && !type_arguments[i].empty()) {
          // A function written in place, with its parameters' count.
          const std::optional<std::size_t> takes =
              rules_.delegate_parameters(p.type, type_argument_list(p.type_arguments).size());
          if (takes && *takes != type_argument_list(type_arguments[i]).size()) return kNoFit;
          continue;
        }
        if ((*types[i])[0] != p.type) continue;
        if (type_arguments[i].empty() && !p.type_arguments.empty() && !element_read[i]) {
          // A field or property of a collection type: its one type argument
          // is the element type its declaration states.
          element_read[i] = true;
          const std::string& entry = (*entries)[i];
          std::optional<std::string> element =
              entry.find_first_of("()[]") == std::string::npos ? declared_type_name(entry + "[]", from, depth)
                                                                : std::nullopt;
          if (element) type_arguments[i] = "<" + *element + ">";
        }
        const int fit = type_arguments_fit((*entries)[i], type_arguments[i], p.type_arguments);
        if (fit < 0) return kNoFit;
        sum += fit;
      }
    }
    return sum;
  };
  std::vector<std::pair<const SymbolInfo*, int>> nearest_fits;
  int best_arguments = kNoFit;
  for (const auto& s : scored) {
    if (s.score != best || (drop_spread && s.spread) || distance(s.symbol) != nearest) continue;
    nearest_fits.emplace_back(s.symbol, type_arguments_score(s.symbol));
    best_arguments = std::max(best_arguments, nearest_fits.back().second);
  }
  for (const auto& [symbol, fit] : nearest_fits) {
    if (fit == best_arguments) out.push_back(symbol);
  }
  if (out.size() > rules_.overloads_linked_at_most()) out.clear();
  return out;
}

}  // namespace quarno::indexing
