#pragma once
// Date-times as the records keep them: a local wall-clock time without zone, or
// a time carrying a UTC offset. Text form is ISO 8601 with microseconds only
// when non-zero.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarno {

struct DateTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, microsecond = 0;
  std::optional<int> utc_offset_minutes;  // none: local time without zone

  bool operator==(const DateTime&) const = default;
  // "YYYY-MM-DDTHH:MM:SS[.ffffff][+HH:MM]": microseconds only when non-zero,
  // the offset only when set.
  std::string isoformat() const;
  // Accepts "YYYY-MM-DD", optionally followed by "T" or " ", "HH:MM[:SS[.f]]"
  // (one to six fraction digits) and "Z" or "+HH:MM" / "-HH:MM"; throws
  // ValueError otherwise.
  static DateTime parse(std::string_view text);
  static DateTime now_local();
};

// DateTime::now_local().isoformat()
std::string now_local_iso();

}  // namespace quarno
