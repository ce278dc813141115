/*
 * Builds the texts and the file name that go with a package download, from plain values and
 * without any state. The size in the error text is computed from kMaxPackageBytes, so the two
 * cannot drift apart.
 */
#include "lib/updater/download.h"

namespace tunora::updater {

std::string download_status_error(int status, std::string_view reason) {
  std::string text = "Download request failed with status: " + std::to_string(status);
  if (!reason.empty()) text += " " + std::string(reason);
  return text;
}

std::string package_too_large_error() {
  return "the update package is larger than " + std::to_string(kMaxPackageBytes / (1024 * 1024)) + " MiB";
}

std::string package_file_name(std::string_view url) {
  // Cut first, so that a slash inside the query is not taken for the last one of the path.
  url = url.substr(0, url.find_first_of("?#"));
  if (const size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    const size_t path = url.find('/', scheme + 3);
    // An address without a path gives an empty name rather than its host.
    url = path == std::string_view::npos ? std::string_view() : url.substr(path);
  }
  if (const size_t slash = url.rfind('/'); slash != std::string_view::npos) url.remove_prefix(slash + 1);
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string name;
  for (size_t i = 0; i < url.size(); ++i) {
    // An escape needs two hex digits after it: "%20" becomes 2 * 16 + 0 = 32, a blank, while a
    // cut-off "%2" at the end stays as written.
    if (url[i] == '%' && i + 2 < url.size() && hex(url[i + 1]) >= 0 && hex(url[i + 2]) >= 0) {
      name += static_cast<char>(hex(url[i + 1]) * 16 + hex(url[i + 2]));
      i += 2;
    } else {
      name += url[i];
    }
  }
  return name;
}

}  // namespace tunora::updater
