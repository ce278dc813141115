// Words and records of the package download that do not depend on the HTTP client: the status
// error, the size cap and the progress events sent to the page's channel. Pure, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace tunora::updater {

// The largest package the updater downloads (and the most an archive may unpack to).
inline constexpr std::uint64_t kMaxPackageBytes = 256ull * 1024 * 1024;

// "Download request failed with status: 404 Not Found"
std::string download_status_error(int status, std::string_view reason);

// "the update package is larger than 256 MiB"
std::string package_too_large_error();

// Progress events: {"event":"Started","data":{"contentLength":N|null}},
// {"event":"Progress","data":{"chunkLength":N}}, {"event":"Finished"}.
Json download_started_event(std::optional<std::uint64_t> content_length);
Json download_progress_event(std::uint64_t chunk_length);
Json download_finished_event();

}  // namespace tunora::updater
