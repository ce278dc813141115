// What a backend builds its web context from, chosen from the configuration and the user's
// folders: where the page's storage and cache live, and how the program names itself to an
// automation session and on standard error. Pure functions; any thread.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/config.h"

namespace tunora::shell {

struct WebViewFolders {
  std::filesystem::path data;    // the page's storage: survives restarts
  std::filesystem::path cache;   // the page's cache: may be thrown away
};

// The page's storage is "webview" in the application data folder; its cache is the user's cache
// folder for the program, or "webview-cache" in the data folder where the user has no cache
// folder. Fails with the data folder's error when there is none.
Result<WebViewFolders> web_view_folders(const Result<std::filesystem::path>& data_dir,
                                        const Result<std::filesystem::path>& cache_dir);

// The one folder of a web view that keeps its storage and cache together (WebView2's user data
// folder): "webview" in the user's cache folder for the program, which stays on this machine.
// Fails with the cache folder's error when there is none.
Result<std::filesystem::path> web_view_data_folder(const Result<std::filesystem::path>& cache_dir);

// The configured version as three numbers: the leading digits of its first three dot-separated
// parts ("1.2.3-rc.1" gives 1, 2, 3); a missing or non-numeric part is 0.
std::array<unsigned, 3> version_numbers(std::string_view version);

// The window an automation session drives: the first configured one (empty when none is).
std::string automation_window(const AppConfig& config);

// The start of the line that reports a failed start-up on standard error:
// "error while running NAME application", NAME the product's name in lower case.
std::string startup_failure_prefix(const AppConfig& config);

}  // namespace tunora::shell
