// Facts of the operating system that product code needs. posix/ implements them now; a windows/
// folder can stand beside it later. No toolkit headers here.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tunora::platform {

// The per-user application data folder for `identifier` (on Linux "$XDG_DATA_HOME/identifier",
// falling back to "$HOME/.local/share/identifier"; RoamingAppData on Windows). The folder is not
// created. Fails with "unknown path" when the user's base folder cannot be determined.
Result<std::filesystem::path> app_data_dir(std::string_view identifier);

// The system's message for an error code of the operating system (errno here, GetLastError on
// Windows) followed by " (os error N)", e.g. "Permission denied (os error 13)".
std::string os_error_text(int code);

// Fills `out` from the operating system's cryptographic random generator. Any thread.
Result<void> random_bytes(std::span<unsigned char> out);

// The user's proxy settings. Empty texts mean "not set". Any thread.
struct ProxySettings {
  std::string http;      // proxy for http:// addresses
  std::string https;     // proxy for https:// addresses
  std::string all;       // proxy for either scheme when the specific one is not set
  std::string no_proxy;  // comma-separated hosts, domains and address ranges reached directly
};

// Linux: HTTP_PROXY, HTTPS_PROXY, ALL_PROXY and NO_PROXY, each in upper or lower case (upper
// case wins when both are set). Windows: the same variables, else the user's Internet Settings.
ProxySettings proxy_settings();

}  // namespace tunora::platform
