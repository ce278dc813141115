// The HTTP proxy command: one request with a client of its own, answered with the status and the
// body decoded to text. Blocking; runs on a worker task, never on the main thread. Its JSON wire
// format belongs to the command dispatcher (lib/commands).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "lib/http_client.h"

namespace tunora {

// The arguments of one call, as the page gave them.
struct ProxyRequest {
  std::string url;
  std::optional<std::string> method;
  std::optional<std::vector<std::pair<std::string, std::string>>> headers;  // in the page's order
  std::optional<std::string> body;
};

struct ProxyResponse {
  uint16_t status = 0;
  std::string body;
};

// The method sent for the page's `method`: full Unicode upper-casing, then POST and PUT as such,
// anything else (absent included) GET.
HttpMethod map_method(const std::optional<std::string>& method);

// Performs the request with http_fetch (whose error texts it answers unchanged) and decodes the
// body by the response's Content-Type and byte order mark.
Result<ProxyResponse> proxy_http(const ProxyRequest& request,
                                 const HttpClientSettings& settings = {});

}  // namespace tunora
