// Words of the package download that do not depend on the HTTP client: the status error and the
// size cap. Pure, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tunora::updater {

// The largest package the updater downloads (and the most an archive may unpack to).
inline constexpr std::uint64_t kMaxPackageBytes = 256ull * 1024 * 1024;

// "Download request failed with status: 404 Not Found"
std::string download_status_error(int status, std::string_view reason);

// "the update package is larger than 256 MiB"
std::string package_too_large_error();

// The name of the file an address downloads: the last segment of its path (without query or
// fragment), percent-escapes decoded. "https://dl.example/1.0.1/tunora_1.0.1_amd64.deb?x=1"
// gives "tunora_1.0.1_amd64.deb".
std::string package_file_name(std::string_view url);

}  // namespace tunora::updater
