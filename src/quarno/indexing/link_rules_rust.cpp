// Rust's link rules: names are looked up across the tree (link_across_tree.cpp);
// a module declared without a body (`mod paths;`) is the file beside the
// declaring one: in main.rs, lib.rs and mod.rs, <dir>/paths.rs or
// <dir>/paths/mod.rs; in any other file x.rs, <dir>/x/paths.rs or its mod.rs.
// A struct's fields are reached through `self.`, never by a bare name: a type
// written in a struct body (`hir: hir::Translator`) names the module `hir`.

#include <string>
#include <string_view>

#include "quarno/indexing/link_rules.h"

namespace quarno::indexing {

namespace {

class RustLinkRules final : public LinkRules {
 public:
  bool class_body_sees_members() const override { return false; }

  std::optional<std::string> declared_module_file(std::string_view declaring_path, std::string_view name,
                                                  const PathExists& exists) const override {
    const std::string_view dir = parent_dir(declaring_path);
    std::string_view file = declaring_path.substr(dir.empty() ? 0 : dir.size() + 1);
    std::string base(dir);
    if (file != "main.rs" && file != "lib.rs" && file != "mod.rs") {
      if (!file.ends_with(".rs")) return std::nullopt;
      base = join(dir, file.substr(0, file.size() - 3));
    }
    return first_stored({join(base, std::string(name) + ".rs"), join(join(base, name), "mod.rs")}, exists);
  }
};

}  // namespace

const LinkRules& rust_link_rules() {
  static const RustLinkRules rules;
  return rules;
}

}  // namespace quarno::indexing
