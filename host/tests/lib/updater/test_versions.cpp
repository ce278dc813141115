// Semantic versions (reading and precedence) and RFC 3339 publication dates.
#include <gtest/gtest.h>

#include <vector>

#include "lib/updater/rfc3339.h"
#include "lib/updater/semver.h"

namespace tunora::updater {
namespace {

TEST(SemVer, ReadsVersionsAndDropsLeadingV) {
  // The normalised text loses any number of leading "v"s but keeps the pre-release and build
  // parts. 18446744073709551615 is 2^64 - 1, the largest number an unsigned 64-bit field can hold.
  const struct {
    const char* text;
    const char* normalised;
  } cases[] = {
      {"1.0.0", "1.0.0"},
      {"v1.2.0", "1.2.0"},
      {"vv1.2.0", "1.2.0"},
      {"1.0.1-beta", "1.0.1-beta"},
      {"1.0.1-rc.1+build.7", "1.0.1-rc.1+build.7"},
      {"2.0.0+0017", "2.0.0+0017"},  // build identifiers may have leading zeros
      {"18446744073709551615.0.0", "18446744073709551615.0.0"},
  };
  for (const auto& c : cases) {
    auto v = parse_semver(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(v.value().to_string(), c.normalised);
  }
}

TEST(SemVer, RefusesMalformedVersions) {
  // 18446744073709551616 is one above the 64-bit limit and must be refused, not wrapped round to
  // 0. "1.0.0-01" fails although "+0017" is accepted above, since only build identifiers may have
  // leading zeros. A capital "V" is not dropped as a prefix, and blanks at either end are not
  // trimmed.
  for (const char* text : {"", "v", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0-a..b",
                           "1.0.0+", "1.0.0-ä", " 1.0.0", "1.0.0 ", "1.x.0", "18446744073709551616.0.0", "V1.0.0"}) {
    EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
  }
}

TEST(SemVer, PrecedenceFollowsTheVersionRules) {
  // Strictly ascending groups; the versions within one group rank equal (build metadata and a
  // leading "v" take no part in precedence).
  const std::vector<std::vector<const char*>> ordered = {
      {"0.9.9", "0.9.9+1"},
      {"1.0.0-0"},
      {"1.0.0-alpha", "1.0.0-alpha+build.2"},
      {"1.0.0-alpha.1"},
      {"1.0.0-alpha.beta"},
      {"1.0.0-beta"},
      {"1.0.0-beta.2"},
      {"1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0-rc.1+0017"},
      {"1.0.0", "v1.0.0", "1.0.0+1", "1.0.0+2", "1.0.0+build.7", "1.0.0+build"},
      {"1.0.1-beta"},
      {"1.0.1", "1.0.1+build.7"},
      {"1.0.10"},
      {"1.2.0"},
      {"1.10.0"},
      {"2.0.0"},
      {"10.0.0"},
  };
  // Compares each version with every other in both directions, and with itself, so a result that
  // depends on the argument order shows up.
  for (size_t i = 0; i < ordered.size(); ++i)
    for (size_t j = 0; j < ordered.size(); ++j)
      for (const char* a : ordered[i])
        for (const char* b : ordered[j]) {
          // Only the sign counts. For i > j both expectations below demand false, which leaves a
          // positive result. In the table "beta.2" ranks below "beta.11" because numeric
          // identifiers compare as numbers, not as text.
          const int c = compare_semver(parse_semver(a).value(), parse_semver(b).value());
          EXPECT_EQ(c < 0, i < j) << a << " vs " << b;
          EXPECT_EQ(c == 0, i == j) << a << " vs " << b;
        }
}

TEST(Rfc3339, RewritesValidDatesInOneForm) {
  // The rewritten form has a capital "T" and "Z", writes +00:00 as "Z" and drops trailing zeros of
  // the fraction: ".250" becomes ".25" and ".000" disappears. Other offsets stay, so 10:30+02:00
  // is not converted to 08:30Z. Second 60, a leap second, is kept.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"2026-12-16T08:30:00Z", "2026-12-16T08:30:00Z"},
      {"2026-12-16t08:30:00z", "2026-12-16T08:30:00Z"},
      {"2026-12-16 08:30:00+00:00", "2026-12-16T08:30:00Z"},
      {"2026-12-16T10:30:00.250+02:00", "2026-12-16T10:30:00.25+02:00"},
      {"2026-12-16T10:30:00.000-05:30", "2026-12-16T10:30:00-05:30"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z"},
  };
  for (const auto& c : cases) {
    auto r = reformat_rfc3339(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    EXPECT_EQ(r.value(), c.expected);
  }
}

TEST(Rfc3339, RefusesWhatIsNotADateTime) {
  // Covers both form and range: seconds and offset are required, an offset needs its colon, and a
  // dot needs digits after it. 2023-02-29 fails because 2023 is not a leap year, while 2024-02-29
  // is accepted above.
  for (const char* text : {"", "2026-12-16", "2026-12-16T08:30Z", "2026-12-16T08:30:00", "2026-13-01T00:00:00Z",
                           "2023-02-29T00:00:00Z", "2026-04-31T00:00:00Z", "2026-12-16T24:00:00Z",
                           "2026-12-16T08:30:00+0200", "2026-12-16T08:30:00.Z", "2026-12-16T08:30:00Z junk",
                           "16 Dec 2026 08:30:00 GMT", "2026-12-16T08:30:00+24:00"}) {
    EXPECT_FALSE(reformat_rfc3339(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace tunora::updater
