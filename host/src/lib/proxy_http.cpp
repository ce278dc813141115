#include "lib/proxy_http.h"

#include "lib/text_decoding.h"

namespace tunora {

namespace {

// The full upper-case mapping of the letters whose upper case lies in ASCII: ASCII itself, the
// dotless i, the long s and the "st" ligatures. Any other character ends up outside ASCII, so
// the text can then name no method; it becomes a control character here.
std::string ascii_upper_case(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - 32 : byte));
      ++i;
      continue;
    }
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("\xC4\xB1")) out += 'I', i += 2;                          // U+0131
    else if (rest.starts_with("\xC5\xBF")) out += 'S', i += 2;                     // U+017F
    else if (rest.starts_with("\xEF\xAC\x85") || rest.starts_with("\xEF\xAC\x86")) out += "ST", i += 3;  // U+FB05, U+FB06
    else out += '\x01', ++i;
  }
  return out;
}

}  // namespace

HttpMethod map_method(const std::optional<std::string>& method) {
  if (!method) return HttpMethod::Get;
  const std::string upper = ascii_upper_case(*method);
  if (upper == "POST") return HttpMethod::Post;
  if (upper == "PUT") return HttpMethod::Put;
  return HttpMethod::Get;
}

Result<ProxyResponse> proxy_http(const ProxyRequest& request, const HttpClientSettings& settings) {
  HttpRequest http{map_method(request.method), request.url, request.headers.value_or(HttpHeaders{}),
                   request.body};
  auto response = http_fetch(http, settings);
  if (!response) return Error{response.error()};
  const std::string* content_type = response.value().header("Content-Type");
  return ProxyResponse{
      response.value().status,
      decode_body(response.value().body,
                  content_type ? std::optional<std::string_view>(*content_type) : std::nullopt)};
}

}  // namespace tunora
