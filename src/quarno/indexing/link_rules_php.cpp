// PHP's link rules: names are looked up across the tree (link_across_tree.cpp),
// and a namespaced name is found at the path composer.json's PSR-4 prefixes
// give it (`"Shop\\": "src/"` puts Shop\Orders\Order in src/Orders/Order.php).

#include <string>
#include <string_view>

#include "quarno/indexing/link_rules.h"
#include "quarno/indexing/manifest_settings.h"

namespace quarno::indexing {

namespace {

constexpr std::string_view kComposer = "composer.json";

class PhpLinkRules final : public LinkRules {
 public:
  bool reads_manifest(std::string_view file_name) const override { return file_name == kComposer; }
  bool names_own_namespace_first() const override { return true; }

  // Facts: (namespace prefix, folder), for autoload and autoload-dev.
  ManifestFacts read_manifest(std::string_view /*file_name*/, std::string_view text) const override {
    ManifestFacts facts;
    for (const ManifestSetting& setting : json_settings(text)) {
      if (setting.path.size() < 3 || setting.path[1] != "psr-4") continue;
      if (setting.path[0] != "autoload" && setting.path[0] != "autoload-dev") continue;
      facts.emplace_back(setting.path[2], setting.value);
    }
    return facts;
  }

  std::optional<std::string> declared_path(std::string_view module, const Manifests& manifests) const override {
    std::string name(module);
    if (name.starts_with("\\")) name.erase(0, 1);
    std::optional<std::string> best;
    std::size_t best_prefix = 0;
    for (const std::string& path : manifests.named(kComposer)) {
      const ManifestFacts* facts = manifests.at(path);
      if (facts == nullptr) continue;
      for (const auto& [prefix, folder] : *facts) {
        // The longest prefix wins, as the autoloader tries it first.
        if (prefix.empty() || !name.starts_with(prefix) || prefix.size() <= best_prefix) continue;
        std::string rest = name.substr(prefix.size());
        for (char& c : rest) {
          if (c == '\\') c = '/';
        }
        std::string dir = folder;
        while (!dir.empty() && dir.back() == '/') dir.pop_back();
        if (dir == ".") dir.clear();
        if (auto at = normalise(join(join(parent_dir(path), dir), rest))) {
          best = std::move(*at);
          best_prefix = prefix.size();
        }
      }
    }
    return best;
  }
};

}  // namespace

const LinkRules& php_link_rules() {
  static const PhpLinkRules rules;
  return rules;
}

}  // namespace quarno::indexing
