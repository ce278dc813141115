// The HTTP client's checks, redirect step and failure texts, and its two calls over the
// system's transport (http_fetch_impl).
#include "lib/http_client_base.h"

#include <utility>

namespace tunora {
namespace {

// A limit as the failure texts give it: "2 s" when it is whole seconds, else "1500 ms".
std::string duration_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

}  // namespace

// An empty `url` or `reason` simply leaves its part out, so the bare stage text remains. first_hop
// uses this when there is no parsed address to name.
Error http_error(HttpFailure stage, const std::string& url, std::string_view reason) {
  std::string text;
  switch (stage) {
    case HttpFailure::Builder: text = "builder error"; break;
    case HttpFailure::Send: text = "error sending request"; break;
    case HttpFailure::Redirect: text = "error following redirect"; break;
    case HttpFailure::Body: text = "request or response body error"; break;
  }
  if (!url.empty()) text += " for url (" + url + ")";
  if (!reason.empty()) text += ": " + std::string(reason);
  return fail(std::move(text));
}

Error body_too_large_error(const std::string& url, size_t max_body_bytes) {
  return http_error(HttpFailure::Body, url,
                    "response body is larger than " + std::to_string(max_body_bytes) + " bytes");
}

Error stalled_error(HttpFailure stage, const std::string& url, std::chrono::milliseconds stall_timeout) {
  return http_error(stage, url, "no data received for " + duration_text(stall_timeout));
}

// The checks run in a fixed order because each later one needs the parsed address. Once parsing
// has succeeded, the failure texts use its serialised URL, not the caller's spelling.
Result<HttpHop> first_hop(const HttpRequest& request, const HttpClientSettings& settings) {
  auto address = parse_http_address(request.url);
  if (!address) return http_error(HttpFailure::Builder, "");
  if (!is_web_scheme(*address)) return http_error(HttpFailure::Builder, address->url);
  if (!is_allowed_scheme(*address, settings.schemes))
    return http_error(HttpFailure::Builder, address->url, "the address is not https");
  for (const auto& [name, value] : request.headers)
    if (!is_valid_header(name, value)) return http_error(HttpFailure::Builder, "");
  HttpHop hop{std::move(*address), request.method, request.headers, request.body};
  // Stripping once is enough for the whole chain: follow_redirect copies each hop from the one
  // before, so these fields cannot come back on a redirect.
  remove_headers(hop.headers, {"Host", "Content-Length", "Transfer-Encoding", "Connection", "Upgrade"});
  return hop;
}

Result<HttpHop> redirect_hop(const HttpHop& current, long status, const HttpAddress& target, int followed,
                             const HttpClientSettings& settings) {
  const std::string& url = current.address.url;
  // `followed` excludes the redirect being decided. With a limit of 10, values 0 to 9 pass and 10
  // fails; a limit of 0 refuses the first redirect.
  if (followed >= settings.max_redirects) return http_error(HttpFailure::Redirect, url, "too many redirects");
  auto next = follow_redirect(current, status, target);
  if (!next) return http_error(HttpFailure::Redirect, url, next.error());
  // follow_redirect has already refused targets that are not http(s), so only an http target under
  // HttpsOnly ends here. The text names the redirecting address, not the target.
  if (!is_allowed_scheme(next.value().address, settings.schemes))
    return http_error(HttpFailure::Redirect, url, "redirect to an address that is not https");
  return next;
}

Result<HttpResponse> http_fetch(const HttpRequest& request, const HttpClientSettings& settings) {
  auto first = first_hop(request, settings);
  if (!first) return fail(first.error());
  // A null receiver tells the transport to keep the body in the response.
  return http_fetch_impl(std::move(first).value(), settings, nullptr);
}

Result<HttpResponse> http_fetch_streamed(const HttpRequest& request, const HttpClientSettings& settings,
                                         const HttpBodyReceiver& receiver) {
  auto first = first_hop(request, settings);
  if (!first) return fail(first.error());
  return http_fetch_impl(std::move(first).value(), settings, &receiver);
}

}  // namespace tunora
