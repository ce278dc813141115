// The HTTP proxy command: one request with a client of its own, answered with the status and the
// body decoded to text. Blocking; runs on a worker task, never on the main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tunora {

enum class HttpMethod { Get, Post, Put };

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

// Settings of the per-call client. The defaults are the program's; tests shorten the limits and
// name a certificate authority of their own.
struct HttpClientSettings {
  // Bounds chosen for safety: a hung server or an audio stream given as a status address must
  // neither hold a call forever nor fill memory.
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{20'000};  // the whole call, redirects included
  size_t max_body_bytes = 2 * 1024 * 1024;
  int max_redirects = 10;
  // PEM file of the only trusted roots; empty means the system's trust store.
  std::string ca_file;
};

// Takes `url`, `method`, `headers` and `body` by name from the arguments object, in that order,
// and stops at the first bad one with "invalid args `NAME` for command `proxy_http`: REASON".
// Missing and null optional members are absent; other members are ignored.
Result<ProxyRequest> decode_proxy_args(const nlohmann::ordered_json& args);

// The method sent for the page's `method`: full Unicode upper-casing, then POST and PUT as such,
// anything else (absent included) GET.
HttpMethod map_method(const std::optional<std::string>& method);

// Performs the request. Every HTTP status is an answer; a request without a complete response
// fails with the client's class text ("builder error", "error sending request", "error following
// redirect", "request or response body error"), then " for url (ADDRESS)" when the address is
// known. Time-outs and the body cap add ": " and the reason.
Result<ProxyResponse> proxy_http(const ProxyRequest& request,
                                 const HttpClientSettings& settings = {});

// ProxyResponse as the page sees it: {"status": N, "body": "..."}.
nlohmann::ordered_json to_json(const ProxyResponse& response);

}  // namespace tunora
