/*
 * Reads a project file's text by scanning its tags by hand and returns the namespaces the project
 * opens, as manifest facts. The scan records the Project element's Sdk attribute, whether
 * ImplicitUsings is on, and each Using item as a plain, static or alias import, while collecting
 * every Remove value. Afterwards the SDK's implicit namespaces come first and the listed items
 * follow. Any non-alias fact whose namespace was removed anywhere in the file is then dropped.
 */
#include "quarno/indexing/link_rules_csharp_project.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "quarno/indexing/link_rules.h"

namespace quarno::indexing {

namespace {

// The namespaces each SDK opens in every file of a project that enables
// implicit usings, as the SDKs list them.
std::vector<std::string_view> implicit_namespaces(std::string_view sdk) {
  std::vector<std::string_view> out{"System",           "System.Collections.Generic", "System.IO",
                                    "System.Linq",      "System.Net.Http",            "System.Threading",
                                    "System.Threading.Tasks"};
  const std::vector<std::string_view> hosting{"Microsoft.Extensions.Configuration",
                                              "Microsoft.Extensions.DependencyInjection",
                                              "Microsoft.Extensions.Hosting", "Microsoft.Extensions.Logging"};
  // Web gets its own five namespaces on top of the base list, and both Web and Worker then add the
  // hosting ones.
  if (sdk == "Microsoft.NET.Sdk.Web") {
    for (std::string_view ns : {"System.Net.Http.Json", "Microsoft.AspNetCore.Builder", "Microsoft.AspNetCore.Hosting",
                                "Microsoft.AspNetCore.Http", "Microsoft.AspNetCore.Routing"}) {
      out.push_back(ns);
    }
  }
  if (sdk == "Microsoft.NET.Sdk.Web" || sdk == "Microsoft.NET.Sdk.Worker") out.insert(out.end(), hosting.begin(), hosting.end());
  return out;
}

// The value of attribute `name` in an element's opening tag, as written.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
  // Each match must follow whitespace, so `Sdk` inside `MySdk="x"` is passed over. A match at
  // position 0 is the element name itself. An unclosed quote ends the search with no value rather
  // than trying later matches.
  for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    const bool starts = at > 0 && std::isspace(static_cast<unsigned char>(tag[at - 1]));
    std::size_t i = at + name.size();
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    if (!starts || i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    const std::size_t end = tag.find(tag[i], i + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(tag.substr(i + 1, end - i - 1));
  }
  return std::nullopt;
}

// `enable` is accepted alongside the two spellings of true.
bool is_true(std::string_view value) { return value == "true" || value == "True" || value == "enable"; }

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

}  // namespace

ManifestFacts csharp_project_imports(std::string_view text) {
  std::string sdk;
  bool implicit = false;
  ManifestFacts items;
  std::vector<std::string> removed;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    // The loop's next search starts just past the comment's `-->`, so tags inside comments are
    // never read.
    if (text.substr(at).starts_with("<!--")) {
      at = text.find("-->", at);
      if (at == std::string_view::npos) break;
      continue;
    }
    const std::size_t end = text.find('>', at);
    if (end == std::string_view::npos) break;
    const std::string_view tag = text.substr(at + 1, end - at - 1);
    // A name ends at whitespace or a slash, so `<Using Include="X"/>` yields `Using`, while
    // closing tags such as `</Project>` keep their slash and match nothing.
    const std::size_t name_end = std::min(tag.find_first_of(" \t\r\n/"), tag.size());
    const std::string_view element = tag.substr(0, name_end);
    if (element == "Project") {
      // A Project tag without Sdk keeps the SDK already found.
      sdk = attribute(tag, "Sdk").value_or(sdk);
    } else if (element == "ImplicitUsings") {
      // The value is the trimmed text up to the next tag, so a later ImplicitUsings tag overrides
      // an earlier one.
      const std::size_t close = text.find('<', end);
      implicit = close != std::string_view::npos && is_true(trimmed(text.substr(end + 1, close - end - 1)));
    } else if (element == "Using") {
      if (std::optional<std::string> gone = attribute(tag, "Remove")) removed.push_back(std::move(*gone));
      std::optional<std::string> include = attribute(tag, "Include");
      if (!include || include->empty()) continue;
      if (std::optional<std::string> alias = attribute(tag, "Alias"); alias && !alias->empty()) {
        // For example, Alias="IO" with Include="System.IO" is stored as `IO=System.IO`.
        items.emplace_back(PROJECT_ALIAS_IMPORT, *alias + "=" + *include);
      } else if (is_true(attribute(tag, "Static").value_or(""))) {
        items.emplace_back(PROJECT_STATIC_IMPORT, std::move(*include));
      } else {
        items.emplace_back(PROJECT_IMPORT, std::move(*include));
      }
    }
  }
  ManifestFacts out;
  if (implicit) {
    for (std::string_view ns : implicit_namespaces(sdk)) out.emplace_back(PROJECT_IMPORT, std::string(ns));
  }
  for (auto& item : items) out.push_back(std::move(item));
  // The Remove check runs after all tags are read, so it removes matches whether they were
  // declared before or after it, implicit ones included.
  std::erase_if(out, [&](const auto& fact) {
    return fact.first != PROJECT_ALIAS_IMPORT && std::find(removed.begin(), removed.end(), fact.second) != removed.end();
  });
  return out;
}

}  // namespace quarno::indexing
