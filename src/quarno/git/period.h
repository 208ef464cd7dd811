#pragma once
// Periods of history as the history tools are asked for them ("7d", "2w",
// "2024-01-31"), and the moments of commits that bound them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quarno::git {

// Seconds since the epoch of the moment a period ("7d") starts at: a number of
// minutes, hours, days, weeks, months (30 days) or years (365 days) before
// now, or an ISO date-time (local time unless it carries an offset). None for
// any other text.
std::optional<std::int64_t> period_start(const std::string& period);

// Seconds since the epoch now.
std::int64_t now_seconds();

// When a commit was made: its committer time and day ("2024-01-31").
struct CommitTime {
  std::int64_t at = 0;
  std::string day;
};
std::optional<CommitTime> commit_time(const std::filesystem::path& root, const std::string& commit);

// The newest commit reachable from `tip` made before the moment; none when
// the history begins after it.
std::optional<std::string> last_commit_before(const std::filesystem::path& root, const std::string& tip,
                                              std::int64_t moment);

}  // namespace quarno::git
