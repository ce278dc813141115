// parse_http_address on Linux: libcurl's URL parser, with the normalisation the client's
// rules expect (lower-case host and scheme, no default port).
#include <curl/curl.h>

#include <memory>

#include "base/text.h"
#include "lib/http_client.h"

namespace tunora {
namespace {

// Frees the URL handle on every return path of parse_http_address.
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

// Copies a string libcurl allocated and frees the original, so the pointer must not be used
// afterwards; null gives an empty string.
std::string take(char* text) {
  std::string out = text ? text : "";
  curl_free(text);
  return out;
}

}  // namespace

std::optional<HttpAddress> parse_http_address(std::string_view input, const std::string* base) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string text;
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);

  UrlPtr url(curl_url());
  if (!url) return std::nullopt;
  constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE | CURLU_URLENCODE;
  // With the base already in the handle, setting the URL again below resolves a relative input
  // against it. Without a base, a relative input is refused.
  if (base && curl_url_set(url.get(), CURLUPART_URL, base->c_str(), kFlags) != CURLUE_OK)
    return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), kFlags) != CURLUE_OK) return std::nullopt;

  char* part = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) return std::nullopt;
  std::string host = ascii_lowercase(take(part));
  if (host.empty()) return std::nullopt;
  // The lower-case host is written back so that the full URL read at the end carries it too.
  if (curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK) return std::nullopt;

  HttpAddress address;
  address.host = host;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK) return std::nullopt;
  address.scheme = ascii_lowercase(take(part));
  // Yields the scheme's default when the text names no port, such as 443 for https.
  if (curl_url_get(url.get(), CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK)
    address.port = take(part);
  if (curl_url_get(url.get(), CURLUPART_URL, &part, CURLU_NO_DEFAULT_PORT) != CURLUE_OK)
    return std::nullopt;
  address.url = take(part);
  return address;
}

}  // namespace tunora
