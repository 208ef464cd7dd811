/*
 * Parses and prints the ISO 8601 forms DateTime keeps. parse_into walks the text with Reader,
 * filling a DateTime field by field and checking ranges, and parse turns any failure into
 * ValueError. isoformat prints the fixed fields, then the fraction and the offset only when
 * present. now_local reads the system clock as local time, with no offset.
 */
#include "quarno/common/datetime.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "quarno/common/errors.h"

namespace quarno {

namespace {

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must already lie in 1..12, since it indexes the table; parse_into checks that before
  // calling. Example: 2024-02 gives 29, while 1900-02 gives 28 because 1900 is divisible by 100
  // but not by 400.
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// A cursor over the text that reads fixed-width digit groups.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool done() const { return pos_ == text_.size(); }
  char peek() const { return done() ? '\0' : text_[pos_]; }
  bool accept(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  bool digits(std::size_t count, int& value) {
    // Fails when fewer than count characters remain or any of them is not a digit; the cursor then
    // stays put and value is left untouched.
    if (pos_ + count > text_.size()) return false;
    int v = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    pos_ += count;
    value = v;
    return true;
  }
  // One to six digits of a fraction, scaled to microseconds.
  bool fraction(int& micro) {
    std::size_t count = 0;
    int v = 0;
    while (!done() && peek() >= '0' && peek() <= '9' && count < 6) {
      v = v * 10 + (text_[pos_] - '0');
      ++pos_;
      ++count;
    }
    if (count == 0) return false;
    // Pads to six places, so "5" gives 500000 and "123" gives 123000. A seventh digit stays
    // unread, so parse_into then fails at r.done().
    for (std::size_t i = count; i < 6; ++i) v *= 10;
    micro = v;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool parse_into(std::string_view text, DateTime& dt) {
  Reader r(text);
  if (!r.digits(4, dt.year) || !r.accept('-') || !r.digits(2, dt.month) || !r.accept('-') ||
      !r.digits(2, dt.day)) {
    return false;
  }
  if (dt.year < 1 || dt.month < 1 || dt.month > 12 || dt.day < 1 ||
      dt.day > days_in_month(dt.year, dt.month)) {
    return false;
  }
  // A date alone is accepted, keeping the time fields as parse set them (midnight) and no offset.
  if (r.done()) return true;
  if (!r.accept('T') && !r.accept(' ')) return false;
  if (!r.digits(2, dt.hour) || !r.accept(':') || !r.digits(2, dt.minute)) return false;
  if (r.accept(':')) {
    if (!r.digits(2, dt.second)) return false;
    // Seconds are optional, and a fraction is read only after them, so "12:30.5" fails at
    // r.done().
    if (r.accept('.') && !r.fraction(dt.microsecond)) return false;
  }
  // Ranges are checked only once all time fields are read; a second of 60 is refused.
  if (dt.hour > 23 || dt.minute > 59 || dt.second > 59) return false;
  if (r.accept('Z')) {
    dt.utc_offset_minutes = 0;
  } else if (r.peek() == '+' || r.peek() == '-') {
    const int sign = r.peek() == '-' ? -1 : 1;
    // Consumes the sign just peeked. Example: "-05:30" gives -(5*60+30) = -330.
    r.accept(r.peek());
    int oh = 0, om = 0;
    if (!r.digits(2, oh) || !r.accept(':') || !r.digits(2, om)) return false;
    if (oh > 23 || om > 59) return false;
    dt.utc_offset_minutes = sign * (oh * 60 + om);
  }
  // Anything left over, such as a trailing space, fails the whole parse.
  return r.done();
}

}  // namespace

std::string DateTime::isoformat() const {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour,
                        minute, second);
  std::string out(buf, static_cast<std::size_t>(n));
  if (microsecond != 0) {
    n = std::snprintf(buf, sizeof buf, ".%06d", microsecond);
    out.append(buf, static_cast<std::size_t>(n));
  }
  if (utc_offset_minutes) {
    const int total = *utc_offset_minutes;
    // Prints the magnitude and writes the sign itself, so -330 gives "-05:30".
    const int magnitude = total < 0 ? -total : total;
    n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", total < 0 ? '-' : '+', magnitude / 60,
                      magnitude % 60);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

DateTime DateTime::parse(std::string_view text) {
  DateTime dt;
  // A date-only text keeps these zeros and so parses to midnight.
  dt.hour = dt.minute = dt.second = dt.microsecond = 0;
  if (!parse_into(text, dt)) {
    throw ValueError("Invalid isoformat string: '" + std::string(text) + "'");
  }
  return dt;
}

DateTime DateTime::now_local() {
  const auto now = std::chrono::system_clock::now();
  const auto since = now.time_since_epoch();
  const std::time_t secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // The sub-second part of the same instant, 0..999999, taken from the count since the epoch.
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(since).count() % 1000000;
  std::tm tm{};
  // localtime_r fills the caller's tm rather than a shared buffer; the result carries no UTC
  // offset.
  localtime_r(&secs, &tm);
  DateTime dt;
  dt.year = tm.tm_year + 1900;
  dt.month = tm.tm_mon + 1;
  dt.day = tm.tm_mday;
  dt.hour = tm.tm_hour;
  dt.minute = tm.tm_min;
  dt.second = tm.tm_sec;
  dt.microsecond = static_cast<int>(micros);
  return dt;
}

std::string now_local_iso() { return DateTime::now_local().isoformat(); }

}  // namespace quarno
