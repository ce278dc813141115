#include "shell/web_context.h"

#include <cstddef>
#include <limits>
#include <optional>

namespace tunora::shell {

Result<WebViewFolders> web_view_folders(const Result<std::filesystem::path>& data_dir,
                                        const Result<std::filesystem::path>& cache_dir) {
  if (!data_dir) return fail(data_dir.error());
  WebViewFolders folders;
  folders.data = data_dir.value() / "webview";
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

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A value of an address with its %XX escapes undone; nullopt when an escape is cut short or
// not hexadecimal.
std::optional<std::string> unescape_address_value(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    if (i + 2 >= value.size()) return std::nullopt;
    const int high = hex_digit(value[i + 1]), low = hex_digit(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

std::vector<std::string> unix_socket_paths(std::string_view bus_address) {
  std::vector<std::string> paths;
  while (!bus_address.empty()) {
    const size_t end = bus_address.find(';');
    std::string_view entry = bus_address.substr(0, end);
    bus_address.remove_prefix(end == std::string_view::npos ? bus_address.size() : end + 1);
    if (!entry.starts_with("unix:")) continue;
    entry.remove_prefix(5);
    while (!entry.empty()) {
      const size_t comma = entry.find(',');
      const std::string_view pair = entry.substr(0, comma);
      entry.remove_prefix(comma == std::string_view::npos ? entry.size() : comma + 1);
      if (!pair.starts_with("path=")) continue;
      if (auto path = unescape_address_value(pair.substr(5)); path && !path->empty())
        paths.push_back(std::move(*path));
    }
  }
  return paths;
}

std::string startup_failure_prefix(const AppConfig& config) {
  std::string name = config.product_name;
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return "error while running " + name + " application";
}

}  // namespace tunora::shell
