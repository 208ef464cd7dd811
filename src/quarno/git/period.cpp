/*
 * Turns period text into the moment a period starts and asks git about commit moments.
 * period_start does not call git: it reads a relative amount against the current clock, or a
 * date-time through DateTime. commit_time and last_commit_before each run one git command and give
 * none when git fails or its output does not match.
 */
#include "quarno/git/period.h"

#include <re2/re2.h>

#include <chrono>
#include <ctime>

#include "quarno/common/datetime.h"
#include "quarno/common/errors.h"
#include "quarno/common/utf8.h"
#include "quarno/git/git.h"

namespace quarno::git {

namespace fs = std::filesystem;

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<std::int64_t> period_start(const std::string& period) {
  const std::string text = utf8::strip(period);
  static const RE2 relative(
      R"((?i)^(\d{1,6})\s*(h|hours?|d|days?|w|weeks?|mo|months?|y|years?|min|mins|minutes?)$)");
  std::int64_t amount = 0;
  std::string unit;
  const auto now = now_seconds();
  if (RE2::FullMatch(text, relative, &amount, &unit)) {
    const std::string u = utf8::lower(unit);
    std::int64_t seconds = 0;
    if (u.starts_with("min")) seconds = 60;
    else if (u.starts_with("h")) seconds = 3600;
    else if (u.starts_with("d")) seconds = 86400;
    else if (u.starts_with("w")) seconds = 7 * 86400;
    else if (u.starts_with("mo")) seconds = 30 * 86400;
    else seconds = 365 * 86400;
    // Units are fixed lengths, e.g. "2w" gives now - 2 * 604800 seconds.
    return now - amount * seconds;
  }
  DateTime moment;
  try {
    moment = DateTime::parse(text);
  } catch (const ValueError&) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = moment.year - 1900;
  tm.tm_mon = moment.month - 1;
  tm.tm_mday = moment.day;
  tm.tm_hour = moment.hour;
  tm.tm_min = moment.minute;
  tm.tm_sec = moment.second;
  // timegm reads the fields as UTC, so the offset is then taken off: 10:00 at +02:00 is 10:00 UTC
  // minus 7200 seconds.
  if (moment.utc_offset_minutes) {
    return static_cast<std::int64_t>(timegm(&tm)) - *moment.utc_offset_minutes * 60;
  }
  // -1 lets mktime work out whether daylight saving applied at that local moment.
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

std::optional<CommitTime> commit_time(const fs::path& root, const std::string& commit) {
  const auto r = run(root, {"log", "-1", "--format=%ct %cs", "--end-of-options", commit, "--"});
  if (!r.ok) return std::nullopt;
  CommitTime time;
  // The output looks like "1706659200 2024-01-31", the seconds then the day.
  if (!RE2::FullMatch(utf8::strip(r.out), R"((\d+) (\S+))", &time.at, &time.day)) return std::nullopt;
  return time;
}

std::optional<std::string> last_commit_before(const fs::path& root, const std::string& tip, std::int64_t moment) {
  const auto before = date_option("--before", moment);
  if (!before) return std::nullopt;
  const auto r = run(root, {"rev-list", "-1", *before, "--end-of-options", tip, "--"});
  if (!r.ok) return std::nullopt;
  std::string commit = utf8::strip(r.out);
  // rev-list prints nothing when no reachable commit is older than the moment.
  if (commit.empty()) return std::nullopt;
  return commit;
}

}  // namespace quarno::git
