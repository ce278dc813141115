// Semantic versions (major.minor.patch with optional pre-release and build parts) and their
// precedence. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tunora::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers after "-", empty when none
  std::vector<std::string> build;  // dot-separated identifiers after "+", empty when none

  // "1.2.3-beta.1+exp.5"
  std::string to_string() const;
};

// Parses a version; any "v" characters at the start are ignored. Numbers have no leading zeros
// (nor do numeric pre-release identifiers); identifiers are [0-9A-Za-z-] and never empty.
Result<SemVer> parse_semver(std::string_view text);

// Precedence: major, minor, patch numerically; then the pre-release part (a version with one
// ranks below the same version without; identifiers compared one by one, numeric ones as numbers
// and below alphanumeric ones, a shorter list below a longer one sharing its start). The build
// part takes no part: 1.0.0+build.7 ranks equal to 1.0.0, so a manifest that differs from the
// running version only in build metadata is no update. Negative, zero or positive like strcmp.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace tunora::updater
