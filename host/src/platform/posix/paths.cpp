#include <cstdlib>

#include "platform/platform.h"

namespace tunora::platform {

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return fail("unknown path");
  }
  return base / std::string(identifier);
}

}  // namespace tunora::platform
