#include "quarno/server/answer_fit.h"

#include <algorithm>

#include "quarno/common/utf8.h"

namespace quarno::server {

std::size_t wire_size(const std::string& text) {
  std::size_t size = text.size();
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '\n' || c == '\r' || c == '\t' || c == '\b' || c == '\f') {
      size += 1;
    } else if (byte < 0x20 || byte == 0x7f) {
      size += 5;  // \u00XX
    }
  }
  return size;
}

namespace {

// The arguments that narrow an answer, in the order a hint names them.
constexpr std::pair<const char*, const char*> kNarrowing[] = {
    {"path", "a path"},           {"component", "a component"},        {"file_pattern", "a file pattern"},
    {"limit", "a smaller limit"}, {"depth", "a smaller depth"},        {"token_budget", "a smaller token budget"}};

// What an answer cut to fit says: how to narrow the request, with the
// arguments the tool takes.
std::string hint_for(const std::vector<std::string>& arguments) {
  std::vector<std::string> ways;
  for (const auto& [name, phrase] : kNarrowing) {
    if (std::find(arguments.begin(), arguments.end(), name) != arguments.end()) ways.emplace_back(phrase);
  }
  if (ways.empty()) return "The answer was cut to fit 1 MB.";
  std::string list;
  for (std::size_t i = 0; i < ways.size(); ++i) {
    if (i > 0) list += i + 1 == ways.size() ? " or " : ", ";
    list += ways[i];
  }
  return "The answer was cut to fit 1 MB; narrow the request (" + list + ") to see the rest.";
}

// How deep into the answer's objects lists and texts are looked for; answers
// are shallow, and lists inside lists are cut as a whole.
constexpr int kSearchDepth = 4;

struct Largest {
  Json* value = nullptr;
  std::size_t bytes = 0;
};

void find_largest(Json& node, int depth, Largest& largest) {
  if (depth > kSearchDepth) return;
  for (auto& [key, child] : node.items()) {
    if (child.is_object()) {
      find_largest(child, depth + 1, largest);
      continue;
    }
    if (!child.is_array() && !child.is_string()) continue;
    const std::size_t bytes = wire_size(dumps_indent2(child));
    if (bytes > largest.bytes) largest = {&child, bytes};
  }
}

// Cuts the value to about `keep` of its share; always removes something.
void shrink(Json& value, double keep) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    const auto bytes = static_cast<std::size_t>(static_cast<double>(text.size()) * keep);
    value = std::string(utf8::cut(text, std::min(bytes, text.size() - 1)));
    return;
  }
  const auto items = static_cast<std::size_t>(static_cast<double>(value.size()) * keep);
  value.erase(value.begin() + static_cast<std::ptrdiff_t>(std::min(items, value.size() - 1)),
              value.end());
}

}  // namespace

std::string fit_answer(Json result, std::size_t limit, const std::vector<std::string>& arguments) {
  std::string text = dumps_indent2(result);
  std::size_t size = wire_size(text);
  if (size <= limit) return text;
  const std::string hint = hint_for(arguments);
  if (!result.is_object()) result = Json{{"results", std::move(result)}};
  result["truncated"] = true;
  result["hint"] = hint;
  for (int round = 0; round < 64; ++round) {
    Largest largest;
    find_largest(result, 0, largest);
    if (largest.value == nullptr || largest.value->empty()) break;
    // An oversized answer is dominated by its largest part: cutting that part
    // in the ratio of limit to size lands just under the limit, and the next
    // round corrects when other parts weigh more.
    shrink(*largest.value, 0.95 * static_cast<double>(limit) / static_cast<double>(size));
    text = dumps_indent2(result);
    size = wire_size(text);
    if (size <= limit) return text;
  }
  return dumps_indent2(Json{{"truncated", true}, {"hint", hint}});
}

}  // namespace quarno::server
