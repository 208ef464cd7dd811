// The token estimate against what real tokenizers count. The counts in the
// table were taken with the o200k and cl100k encodings of current models
// (bench/tokens) from the same texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "quarno/tools/token_estimate.h"

namespace quarno::testing {
namespace {

const std::string kPython = R"(def convert_type(ty, default=None):
    """Find the most appropriate :class:`ParamType` for the given Python
    type. If the type isn't provided, it can be inferred from a default
    value.
    """
    guessed_type = False

    if ty is None and default is not None:
        if isinstance(default, (tuple, list)):
            # If the default is empty, ty will remain None and will
            # return STRING.
            if default:
                item = default[0]
                if isinstance(item, (tuple, list)):
                    ty = tuple(map(type, item))
                else:
                    ty = type(item)
        else:
            ty = type(default)
        guessed_type = True
    return FuncParamType(ty)
)";

const std::string kTypeScript = R"(export const calculateRetryDelay: Returns<RetryFunction> = ({
	attemptCount,
	retryOptions,
	error,
	retryAfter,
	computedValue,
}) => {
	if (error.name === 'RetryError') {
		return 1;
	}

	if (attemptCount > retryOptions.limit) {
		return 0;
	}

	const hasMethod = retryOptions.methods.includes(error.options.method);
	const hasErrorCode = retryOptions.errorCodes.includes(error.code);
	const hasStatusCode = error.response && retryOptions.statusCodes.includes(error.response.statusCode);
	if (!hasMethod || (!hasErrorCode && !hasStatusCode)) {
		return 0;
	}

	const noise = Math.random() * retryOptions.noise;
	return Math.min(((2 ** (attemptCount - 1)) * 1000), retryOptions.backoffLimit) + noise;
};
)";

const std::string kProse = R"(When a request is redirected to another host, the headers that carry
credentials must not follow it: the Authorization header, cookies set for the
first origin and any proxy credentials are dropped before the next request is
made. Applications that need to send credentials across origins can do so in a
beforeRedirect hook, where the new URL is known and the decision is explicit.
The number of redirects followed is limited; past the limit the request fails
with an error that names every URL it visited, so that a loop is easy to see.
)";

// A pack's answer as the server writes it: indented, a snippet's lines and
// quotes escaped, a dash as \u2014.
std::string answer_text() {
  const Json entry{{"fqn", "src.click.types.convert_type"},
                   {"name", "convert_type"},
                   {"kind", "function"},
                   {"file", "src/click/types.py"},
                   {"line", 1093},
                   {"signature",
                    "def convert_type(ty: t.Optional[t.Any] = None, default: t.Optional[t.Any] = None) -> ParamType:"},
                   {"docstring",
                    "Find the most appropriate :class:`ParamType` for the given Python\ntype. It can be inferred from a "
                    "default \u2014 \"value\"."},
                   {"docstring_truncated", true},
                   {"snippet", kPython}};
  return dumps_indent2(Json{{"symbols", Json::array({entry})}, {"files", Json::array({"src/click/types.py"})},
                            {"tokens_used", 512}});
}

TEST(TokenEstimate, ErrsHighButCloseOnCodeProseAndAnswers) {
  struct Case {
    const char* what;
    std::string text;
    std::int64_t o200k;
    std::int64_t cl100k;
  };
  const Case cases[] = {
      {"python", kPython, 157, 158},
      {"typescript", kTypeScript, 174, 169},
      {"prose", kProse, 109, 109},
      {"answer", answer_text(), 350, 350},
  };
  for (const auto& c : cases) {
    const std::int64_t real = std::max(c.o200k, c.cl100k);
    const std::int64_t estimate = tools::estimate_tokens(c.text);
    EXPECT_GE(estimate, real) << c.what;
    EXPECT_LE(estimate, real * 6 / 5) << c.what;
  }
  EXPECT_EQ(tools::estimate_tokens(""), 1);
}

// Documents dense with names, addresses and links, as a doc pack sends
// them: package and people's names split into more tokens than words of code,
// and so do a link's query values and the escapes after marks ("\",\n").
const std::string kDependencies = R"doc([project]
name = "harbor-sync"
version = "3.2.0.dev1"
description = "Mirror package indexes between registries."
requires-python = ">=3.10,<4.0"
dependencies = [
    "anyio (>=4.2,<5.0)",
    "certifi (>=2024.2.2)",
    "dulwich (>=0.22.1,<0.23.0)",
    "keyring (>=25.1.0,<26.0.0)",
    "pkginfo (>=1.10,<2.0)",
    "platformdirs (>=3.0.0,<5)",
    "requests (>=2.26,<3.0)",
    "tomlkit (>=0.12.4,<1.0.0)",
    "xattr (>=1.0.0,<2.0.0) ; sys_platform == 'darwin'",
]
)doc";

const std::string kAuthors = R"doc(authors = [
    { name = "Maren Vølund", email = "maren@volund.dev" },
]
maintainers = [
    { name = "Teodor Marsh", email = "teodor.marsh@gmail.com" },
    { name = "Ilse Kjærgaard", email = "ilse.kjaergaard@harborsync.io" },
    { name = "Okonkwo Adebayo", email = "okonkwo@adebayo.ng" },
    { name = "Priya Raman", email = "priya@ramanlabs.com" },
]

[project.urls]
homepage = "https://github.com/harbor-sync/harbor-sync"
issues = "https://github.com/harbor-sync/harbor-sync/issues?q=is%3Aopen+label%3Abug"
)doc";

const std::string kChangelog = R"doc(## [3.2.0] - 2025-01-14

### Fixed

- Keep the lock file's hashes when a mirror answers 304 ([#9127](https://github.com/harbor-sync/harbor-sync/pull/9127)).
- Retry a mirror that drops the connection ([#9133](https://github.com/harbor-sync/harbor-sync/pull/9133), thanks @kjaergaard-ilse).
- Read `[tool.harbor]` before `[project]` ([#9140](https://github.com/harbor-sync/harbor-sync/issues/9140)).

[3.2.0]: https://github.com/harbor-sync/harbor-sync/compare/3.1.4...3.2.0
[badge]: https://img.shields.io/pypi/v/harbor-sync?label=stable&color=blue&logo=python
)doc";

std::string doc_pack_text(const char* type, const char* path, const std::string& content) {
  const Json entry{{"type", type}, {"path", path}, {"content", content}, {"tokens", 512}, {"truncated", false}};
  return dumps_indent2(Json{{"docs", Json::array({entry})},
                            {"tokens_used", 800},
                            {"token_budget", 800},
                            {"missing", Json::array()}});
}

TEST(TokenEstimate, ErrsHighOrLittleLowOnNamesAddressesAndLinks) {
  // People's names cannot be told from words without a vocabulary; what
  // stands around them (a quote, an "@", a link) lifts their count to a few
  // percent of the real one, within what a pack's budget allows.
  struct Case {
    const char* what;
    std::string text;
    std::int64_t o200k;
    std::int64_t cl100k;
    std::int64_t least_percent;
  };
  const Case cases[] = {
      {"dependencies", doc_pack_text("config", "pyproject.toml", kDependencies), 304, 304, 100},
      {"authors", doc_pack_text("config", "pyproject.toml", kAuthors), 272, 276, 97},
      {"changelog with links", doc_pack_text("changelog", "CHANGELOG.md", kChangelog), 273, 274, 100},
  };
  for (const auto& c : cases) {
    const std::int64_t real = std::max(c.o200k, c.cl100k);
    const std::int64_t estimate = tools::estimate_tokens(c.text);
    EXPECT_GE(estimate * 100, real * c.least_percent) << c.what;
    EXPECT_LE(estimate, real * 6 / 5) << c.what;
  }
}

TEST(TokenEstimate, ElementsOfAListCostWhatTheListCosts) {
  // Pieces end at line ends, so an answer can be counted item by item.
  const Json items = Json::array({Json{{"fqn", "a.b"}, {"line", 3}}, "src/a.py", kProse, Json::array({1, 2})});
  const std::string text = dumps_indent2(Json{{"items", items}});
  std::int64_t sum = tools::estimate_tokens("{\n  \"items\": [\n") + tools::estimate_tokens("  ]\n}");
  for (const auto& item : items) sum += tools::element_tokens(item, 2);
  const std::int64_t whole = tools::estimate_tokens(text);
  // Each part is rounded up on its own; a separator the last item lacks is counted.
  EXPECT_GE(sum, whole);
  EXPECT_LE(sum, whole + static_cast<std::int64_t>(items.size()) + 2);
}

}  // namespace
}  // namespace quarno::testing
