// What module maps read of the manifests a repository declares: the facts
// each family takes from a manifest's text, over the shapes the usual
// formats allow.

#include <gtest/gtest.h>

#include "quarno/indexing/manifest_settings.h"
#include "quarno/indexing/manifests.h"

using namespace quarno::indexing;

namespace {

// Labels each directory "root", keeping order and duplicates, because the facts repeat a directory
// once for each declaration that names it.
ManifestFacts roots(std::vector<std::string> dirs) {
  ManifestFacts out;
  for (auto& dir : dirs) out.emplace_back("root", std::move(dir));
  return out;
}

// Each case keeps one fact per declaring entry, in text order. In the first, package-dir's ""
// entry gives "src" and its named entry gives nothing, then where adds "src" and "lib". Poetry
// entries without from, and hatch's "code/shop" reduced to "code", show the same rule of taking
// the source directory. mypy_path is split at ":".
TEST(Manifests, PythonSourceRootsAsEachToolDeclaresThem) {
  struct Case {
    const char* label;
    const char* path;
    const char* text;
    ManifestFacts expected;
  };
  const std::vector<Case> cases{
      {"setuptools package-dir and find, over lines, with comments", "pyproject.toml",
       "[project]\nname = \"shop\"  # the name\ndependencies = [\n  \"a[x] >= 1\",  # why\n  'b',\n]\n\n"
       "[tool.setuptools]\npackage-dir = { \"\" = \"src\", shop_extra = \"extra/shop\" }\n\n"
       "[tool.setuptools.packages.find]\nwhere = [\"src\", 'lib']\n",
       roots({"src", "src", "lib"})},
      {"poetry packages inline, a hatch wheel", "pyproject.toml",
       "[tool.poetry]\npackages = [\n  { include = \"shop\", from = \"src\" },\n  { include = \"cli\" },\n]\n"
       "[tool.hatch.build.targets.wheel]\npackages = [\"code/shop\"]\n",
       roots({"src", "code"})},
      {"poetry packages as an array of tables", "pyproject.toml",
       "[[tool.poetry.packages]]\ninclude = \"shop\"\nfrom = \"src\"\n\n"
       "[[tool.poetry.packages]]\ninclude = \"cli\"\nfrom = 'tools'\n",
       roots({"src", "tools"})},
      {"pytest and mypy paths, a multi-line string left alone", "pyproject.toml",
       "[tool.pytest.ini_options]\npythonpath = [\".\", \"src\"]\naddopts = \"\"\"\n-ra\n\"\"\"\n"
       "[tool.mypy]\nmypy_path = \"src:stubs\"\n",
       roots({".", "src", "src", "stubs"})},
      {"a text broken half-way keeps what came before", "pyproject.toml",
       "[tool.setuptools.packages.find]\nwhere = [\"src\"]\n[tool.x\nwhere = 1\n", roots({"src"})},
      {"setup.cfg package_dir continued, find's where", "setup.cfg",
       "[metadata]\nname = shop\n\n[options]\npackage_dir =\n    =src\n    extra = lib/extra\n"
       "packages = find:\n\n[options.packages.find]\nwhere = src\n",
       roots({"src", "src"})},
      {"setup.py's literal arguments", "pkg/setup.py",
       "from setuptools import setup, find_packages\nsetup(\n    package_dir={'': 'lib'},\n"
       "    packages=find_packages(where=\"lib\"),\n)\n",
       roots({"lib", "lib"})},
      {"a file no family reads", "package.txt", "[tool.setuptools]\npackage-dir = {\"\" = \"src\"}\n", {}},
  };
  // Every path here counts as a manifest except package.txt, whose text is ignored even though it
  // looks like TOML.
  for (const auto& c : cases) {
    EXPECT_EQ(manifest_facts(c.path, c.text), c.expected) << c.label;
    EXPECT_EQ(is_manifest(c.path), std::string(c.path) != "package.txt") << c.label;
  }
}

TEST(Manifests, GoModulePaths) {
  // A trailing // comment is dropped, quotes are removed, CR LF is accepted, and a line merely
  // starting with "modules" yields nothing.
  const std::vector<std::pair<const char*, ManifestFacts>> cases{
      {"module example.com/shop // the shop\n\ngo 1.19\n", {{"module", "example.com/shop"}}},
      {"// a comment\nmodule \"example.com/quoted\"\r\nrequire x v1\n", {{"module", "example.com/quoted"}}},
      {"modules are not a directive\ngo 1.19\n", {}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(manifest_facts("svc/go.mod", text), expected) << text;
  }
  EXPECT_TRUE(is_manifest("svc/go.mod"));
  // go.sum sits beside go.mod but is not a manifest.
  EXPECT_FALSE(is_manifest("svc/go.sum"));
}

TEST(Manifests, CsharpProjectImportsAsTheBuildAppliesThem) {
  // The seven namespaces the base SDK's implicit usings add, in the order the facts list them.
  const ManifestFacts sdk{{"using", "System"},          {"using", "System.Collections.Generic"},
                          {"using", "System.IO"},       {"using", "System.Linq"},
                          {"using", "System.Net.Http"}, {"using", "System.Threading"},
                          {"using", "System.Threading.Tasks"}};
  // Copies the SDK list and appends the extra namespaces after it, matching the Worker case's
  // order.
  const auto with_sdk = [&](ManifestFacts more) {
    ManifestFacts out = sdk;
    out.insert(out.end(), more.begin(), more.end());
    return out;
  };
  // Without ImplicitUsings only explicit items count: Static gives "using static", Alias gives
  // "using alias" as "O=Shop.Orders.Order", and a commented item is skipped. A padded " enable "
  // is accepted, and Remove drops System.Net.Http before the included "Shop" is appended.
  // "disable" yields nothing.
  const std::vector<std::pair<const char*, ManifestFacts>> cases{
      {"<Project Sdk=\"Microsoft.NET.Sdk\">\n  <ItemGroup>\n    <Using Include=\"Shop.Orders\" />\n"
       "    <Using Include='Shop.Math' Static='true'/>\n    <Using Include=\"Shop.Orders.Order\" Alias=\"O\" />\n"
       "    <!-- <Using Include=\"Commented.Out\" /> -->\n  </ItemGroup>\n</Project>\n",
       {{"using", "Shop.Orders"}, {"using static", "Shop.Math"}, {"using alias", "O=Shop.Orders.Order"}}},
      {"<Project Sdk=\"Microsoft.NET.Sdk\"><PropertyGroup><ImplicitUsings> enable </ImplicitUsings></PropertyGroup>"
       "<ItemGroup><Using Remove=\"System.Net.Http\" /><Using Include=\"Shop\"></Using></ItemGroup></Project>",
       {{"using", "System"}, {"using", "System.Collections.Generic"}, {"using", "System.IO"}, {"using", "System.Linq"},
        {"using", "System.Threading"}, {"using", "System.Threading.Tasks"}, {"using", "Shop"}}},
      {"<Project Sdk=\"Microsoft.NET.Sdk.Worker\"><PropertyGroup><ImplicitUsings>true</ImplicitUsings>"
       "</PropertyGroup></Project>",
       with_sdk({{"using", "Microsoft.Extensions.Configuration"},
                 {"using", "Microsoft.Extensions.DependencyInjection"},
                 {"using", "Microsoft.Extensions.Hosting"},
                 {"using", "Microsoft.Extensions.Logging"}})},
      {"<Project Sdk=\"Microsoft.NET.Sdk\"><PropertyGroup><ImplicitUsings>disable</ImplicitUsings></PropertyGroup>"
       "</Project>",
       {}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(manifest_facts("src/Shop/Shop.csproj", text), expected) << text;
  }
  EXPECT_TRUE(is_manifest("src/Shop/Shop.csproj"));
  EXPECT_FALSE(is_manifest("src/Shop/Shop.csproj.user"));
}

TEST(Manifests, JsonSettingsFlattenWithCommentsAllowed) {
  const auto settings = json_settings(
      "// a tsconfig\n{\"compilerOptions\": {\"baseUrl\": \".\", /* aliases */ \"paths\": {\"@a/*\": [\"src/a/*\"]},"
      " \"strict\": true}}");
  ASSERT_EQ(settings.size(), 3u);
  EXPECT_EQ(settings[0].path, (std::vector<std::string>{"compilerOptions", "baseUrl"}));
  EXPECT_EQ(settings[1].path, (std::vector<std::string>{"compilerOptions", "paths", "@a/*", "0"}));
  EXPECT_EQ(settings[1].value, "src/a/*");
  EXPECT_EQ(settings[2].value, "true");
  // Malformed JSON such as a trailing comma yields no settings at all, rather than a partial
  // result.
  EXPECT_TRUE(json_settings("{\"a\": [1,}").empty());
}

}  // namespace
