#include "lib/proxy_http.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "lib/text_decoding.h"

namespace tunora {

HttpMethod map_method(const std::optional<std::string>& method) {
  if (!method) return HttpMethod::Get;
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(*method);
  text.toUpper(icu::Locale::getRoot());
  std::string upper;
  text.toUTF8String(upper);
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
