// RFC 3339 date-times ("2026-12-16T08:30:00Z", "2026-12-16t10:30:00.250+02:00"). Pure, any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tunora::updater {

// Checks `text` as an RFC 3339 date-time and writes it in one canonical form:
// "YYYY-MM-DDTHH:MM:SS", the fraction of a second when it is not zero (trailing zeros dropped),
// then "Z" for a zero offset or "+HH:MM"/"-HH:MM". Calendar checked (month lengths, leap
// years, seconds up to 60 for a leap second, offsets below 24 hours). Errors name what is wrong.
Result<std::string> reformat_rfc3339(std::string_view text);

}  // namespace tunora::updater
