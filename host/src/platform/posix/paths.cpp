// Per-user folders on POSIX systems, after the XDG base directory rules.
#include <cstdlib>

#include "platform/platform.h"

namespace tunora::platform {
namespace {

// "$VARIABLE/identifier" when the variable holds an absolute path, else "$HOME/fallback/identifier".
Result<std::filesystem::path> user_dir(const char* variable, const char* fallback,
                                       std::string_view identifier) {
  std::filesystem::path base;
  if (const char* xdg = std::getenv(variable); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    base = std::filesystem::path(home) / fallback;
  } else {
    return fail("unknown path");
  }
  return base / std::string(identifier);
}

}  // namespace

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
  return user_dir("XDG_DATA_HOME", ".local/share", identifier);
}

Result<std::filesystem::path> cache_dir(std::string_view identifier) {
  return user_dir("XDG_CACHE_HOME", ".cache", identifier);
}

std::filesystem::path temp_dir() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/') return tmp;
  return "/tmp";
}

}  // namespace tunora::platform
