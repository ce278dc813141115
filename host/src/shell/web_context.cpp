/*
 * Derives folders, version numbers and names from the configuration and from folder lookups that
 * may have failed. A failed lookup arrives as a Result and is passed on as the error, except where
 * another folder can stand in.
 */
#include "shell/web_context.h"

#include <cstddef>
#include <limits>

namespace tunora::shell {

Result<WebViewFolders> web_view_folders(const Result<std::filesystem::path>& data_dir,
                                        const Result<std::filesystem::path>& cache_dir) {
  if (!data_dir) return fail(data_dir.error());
  WebViewFolders folders;
  folders.data = data_dir.value() / "webview";
  // Only the data folder is essential: a missing cache folder moves the cache, without an error.
  folders.cache = cache_dir ? cache_dir.value() : data_dir.value() / "webview-cache";
  return folders;
}

Result<std::filesystem::path> web_view_data_folder(const Result<std::filesystem::path>& cache_dir) {
  if (!cache_dir) return fail(cache_dir.error());
  return cache_dir.value() / "webview";
}

std::array<unsigned, 3> version_numbers(std::string_view version) {
  std::array<unsigned, 3> numbers{0, 0, 0};
  for (unsigned& number : numbers) {
    const size_t dot = version.find('.');
    const std::string_view part = version.substr(0, dot);
    unsigned value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') break;
      const unsigned digit = static_cast<unsigned>(c - '0');
      // Tests before multiplying, so `value` cannot wrap. A part too large keeps the digits read
      // so far: "4294967296" gives 429496729 where unsigned has 32 bits.
      if (value > (std::numeric_limits<unsigned>::max() - digit) / 10) break;
      value = value * 10 + digit;
    }
    number = value;
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return numbers;
}

std::string automation_window(const AppConfig& config) {
  return config.windows.empty() ? std::string() : config.windows.front().label;
}

std::string startup_failure_prefix(const AppConfig& config) {
  std::string name = config.product_name;
  // Changes ASCII capitals only, whatever the locale; other bytes stay as they are.
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return "error while running " + name + " application";
}

}  // namespace tunora::shell
