/*
 * Builds the page's origin strings and tests addresses against them by exact text comparison, case
 * included. A scheme request is cut down to its path here before the asset lookup sees it.
 */
#include "shell/origin.h"

namespace tunora::shell {

std::string scheme_origin(std::string_view scheme) {
  return std::string(scheme) + "://localhost";
}

std::string virtual_host_origin(std::string_view scheme) {
  return "http://" + std::string(scheme) + ".localhost";
}

std::string dev_server_origin(std::string_view dev_url) {
  std::string origin(dev_url);
  if (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

bool is_app_uri(std::string_view origin, std::string_view uri) {
  return uri == origin ||
         (uri.size() > origin.size() && uri.substr(0, origin.size()) == origin &&
          uri[origin.size()] == '/');
}

std::string url_pattern_of(std::string_view origin) {
  std::string pattern(origin);
  const size_t authority = pattern.find("://");
  if (auto colon = pattern.rfind(':');
      colon != std::string::npos && authority != std::string::npos && colon > authority + 2)
    pattern.erase(colon);
  return pattern + "/*";
}

std::optional<std::string> request_path_of(std::string_view origin, std::string_view uri) {
  if (uri.substr(0, origin.size()) != origin) return std::nullopt;
  if (uri.size() > origin.size()) {
    const char next = uri[origin.size()];
    if (next != '/' && next != '?' && next != '#') return std::nullopt;
  }
  // The prefix matched above, so `uri` is no shorter than the origin and substr cannot throw.
  std::string_view rest = uri.substr(origin.size());
  return std::string(rest.substr(0, rest.find_first_of("?#")));
}

Result<AssetAnswer> answer_scheme_request(const AssetLookup& assets, std::string_view origin,
                                         std::string_view uri) {
  auto path = request_path_of(origin, uri);
  if (!path) return fail("unknown origin");
  if (!assets) return fail("no assets");
  return assets(*path);
}

}  // namespace tunora::shell
