/*
 * Validates a date-time by reading fields at fixed positions and writes it back in one form. The
 * date and time take up the first 19 characters; the optional fraction and the required offset are
 * then read with a moving position. The clock time is not converted to UTC, so equal moments with
 * different offsets give different texts.
 */
#include "lib/updater/rfc3339.h"

#include <cstdio>

namespace tunora::updater {
namespace {

// Reads exactly `n` digits at `pos`.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  // Short input fails here, so callers may ask for positions past the end.
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

bool expect(std::string_view s, size_t pos, char c) { return pos < s.size() && s[pos] == c; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years are leap only when divisible by 400: 2000 has a 29 February, 1900 has not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

Result<std::string> reformat_rfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year) || !expect(s, 4, '-') || !digits(s, 5, 2, month) || !expect(s, 7, '-') ||
      !digits(s, 8, 2, day))
    return fail("expected a date written YYYY-MM-DD");
  // Must come before the day check, because days_in_month indexes its table with the month.
  if (month < 1 || month > 12) return fail("month out of range");
  if (day < 1 || day > days_in_month(year, month)) return fail("day out of range");
  if (s.size() <= 10 || (s[10] != 'T' && s[10] != 't' && s[10] != ' '))
    return fail("expected \"T\" between date and time");
  if (!digits(s, 11, 2, hour) || !expect(s, 13, ':') || !digits(s, 14, 2, minute) || !expect(s, 16, ':') ||
      !digits(s, 17, 2, second))
    return fail("expected a time written HH:MM:SS");
  if (hour > 23 || minute > 59 || second > 60) return fail("time out of range");
  size_t pos = 19;
  // Kept as text, so any number of digits survives without rounding. "250" becomes "25", and "000"
  // becomes empty, which drops the decimal point too.
  std::string fraction;
  if (expect(s, pos, '.')) {
    ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') fraction += s[pos++];
    if (fraction.empty()) return fail("expected digits after the decimal point");
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  }
  std::string offset;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    offset = "Z";
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || !expect(s, pos + 3, ':') || !digits(s, pos + 4, 2, om))
      return fail("expected a time zone offset written +HH:MM");
    if (oh > 23 || om > 59) return fail("time zone offset out of range");
    // "+00:00" and "-00:00" both become "Z"; any other offset is copied as its six characters.
    offset = oh == 0 && om == 0 ? std::string("Z") : std::string(s.substr(pos, 6));
    pos += 6;
  } else {
    return fail("missing time zone offset");
  }
  if (pos != s.size()) return fail("trailing input after the date-time");
  char head[64];
  std::snprintf(head, sizeof head, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
  return std::string(head) + (fraction.empty() ? "" : "." + fraction) + offset;
}

}  // namespace tunora::updater
