/*
 * Parses semantic versions into numbers and identifier lists, prints them and ranks them.
 * parse_semver cuts the text at its separators first and then validates each piece, so the
 * comparison can assume well-formed, non-empty identifiers. Build metadata is kept and printed but
 * not compared, so two versions may rank equal and still print differently.
 */
#include "lib/updater/semver.h"

#include <algorithm>
#include <charconv>

namespace tunora::updater {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
  if (!is_digits(s)) return fail("invalid " + std::string(what) + " version number \"" + std::string(s) + "\"");
  // A single "0" is valid, "01" is not.
  if (s.size() > 1 && s[0] == '0')
    return fail("invalid leading zero in " + std::string(what) + " version number");
  std::uint64_t value = 0;
  // Catches numbers beyond 64 bits: 18446744073709551615 is accepted, one more fails.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size())
    return fail("value of " + std::string(what) + " version number exceeds the maximum");
  return value;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(sep, start);
    // Empty parts are kept: "1..2" gives "1", "", "2", and empty text gives one empty part. The
    // validators then reject these rather than have them vanish.
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

Result<std::vector<std::string>> parse_identifiers(std::string_view s, std::string_view what,
                                                   bool numeric_without_leading_zero) {
  std::vector<std::string> out;
  for (const std::string_view id : split(s, '.')) {
    if (!is_identifier(id))
      return fail("invalid " + std::string(what) + " identifier \"" + std::string(id) + "\"");
    if (numeric_without_leading_zero && is_digits(id) && id.size() > 1 && id[0] == '0')
      return fail("invalid leading zero in " + std::string(what) + " identifier");
    out.emplace_back(id);
  }
  return out;
}

int compare_identifier(const std::string& a, const std::string& b) {
  const bool an = is_digits(a), bn = is_digits(b);
  // Numeric identifiers have no length limit, so they are compared as text instead of being
  // converted to an integer that could overflow. "9" against "10" is decided by length, "12"
  // against "13" by the characters.
  if (an && bn) {
    // Without leading zeros, a longer numeral is a larger number.
    const std::string_view ta = std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size() - 1));
    // The cap at the last position keeps one digit of an all-zero numeral, where the search finds
    // nothing.
    const std::string_view tb = std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size() - 1));
    if (ta.size() != tb.size()) return ta.size() < tb.size() ? -1 : 1;
    return ta.compare(tb) < 0 ? -1 : (ta == tb ? 0 : 1);
  }
  // Just one of the two is numeric here, and it ranks lower: "1" comes before "alpha".
  if (an != bn) return an ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (const int c = compare_identifier(a[i], b[i])) return c;
  // Reached when the shared start is equal, so "alpha" ranks below "alpha.1".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += '.';
    out += id;
  }
  return out;
}

}  // namespace

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + join(pre);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

Result<SemVer> parse_semver(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  if (text.empty()) return fail("empty string, expected a semver version");
  SemVer v;
  std::string_view core = text;
  std::string_view pre, build;
  bool has_pre = false, has_build = false;
  // The build part is cut off before the dash is sought, because it may contain dashes itself:
  // "1.0.0+a-b" has build "a-b" and no pre-release.
  if (const size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  // Only the first dash separates; "1.0.0-a-b" has the pre-release "a-b".
  if (const size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  const auto numbers = split(core, '.');
  if (numbers.size() != 3)
    return fail("unexpected version \"" + std::string(text) + "\", expected major.minor.patch");
  static constexpr std::string_view kNames[] = {"major", "minor", "patch"};
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (size_t i = 0; i < 3; ++i) {
    auto n = parse_number(numbers[i], kNames[i]);
    if (!n) return fail(n.error());
    *fields[i] = n.value();
  }
  // The flag tells a missing part from an empty one: "1.0.0" passes, while "1.0.0-" reaches
  // parse_identifiers with empty text and fails.
  if (has_pre) {
    auto ids = parse_identifiers(pre, "pre-release", true);
    if (!ids) return fail(ids.error());
    v.pre = std::move(ids.value());
  }
  if (has_build) {
    auto ids = parse_identifiers(build, "build metadata", false);
    if (!ids) return fail(ids.error());
    v.build = std::move(ids.value());
  }
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // Handled apart because the list comparison would put an empty list first, whereas 1.0.0 must
  // rank above 1.0.0-rc.1.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  return compare_identifiers(a.pre, b.pre);
}

}  // namespace tunora::updater
