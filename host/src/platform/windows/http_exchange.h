// One HTTP exchange over WinHTTP, for the product core's HTTP client on Windows (which keeps the
// rules: redirects, limits, texts). One request on a session and connection of its own: no
// redirect followed, no cookies, no authentication, no keep-alive, nothing decompressed, no
// User-Agent. Blocking; any thread but the main one. A header free of <windows.h>.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunora::platform::win {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpExchangeRequest {
  std::string method;   // "GET", "POST", "PUT"
  std::string scheme;   // "http" or "https"
  std::string host;     // a name, an IPv4 address or an IPv6 address without brackets
  uint16_t port = 0;
  std::string target;   // path and query, from "/"
  HttpFields fields;    // sent as given, in this order (Host comes from `host` and `port`)
  const std::string* body = nullptr;   // sent, with its length, when not null
  std::chrono::steady_clock::time_point deadline;   // the whole exchange
  std::chrono::milliseconds connect_timeout{0};
  std::chrono::milliseconds stall_timeout{0};       // between pieces of data; zero: none
  std::string proxy;      // "host:port" of an HTTP proxy; empty: direct
  std::string bypass;     // WinHTTP's bypass list for `proxy` ("host;*.domain")
  // Direct exchanges only: asked for each address the host name resolves to before connecting,
  // and for the address WinHTTP connected to. Plain http connects to exactly the first address
  // allowed (the host's name goes in the Host field), so no second lookup happens; https lets
  // WinHTTP connect by name (the certificate must name the host) once every address the name
  // resolved to is allowed. Empty: every address.
  std::function<bool(std::string_view address)> allow_address;
};

struct HttpExchangeEvents {
  // The final response's raw head: its status line and its fields, in order. False ends the
  // exchange without reading the body (HttpExchangeEnd::Stopped).
  std::function<bool(std::string_view status_line, HttpFields fields)> on_head;
  // Each piece of the body as it arrives. False ends the exchange (Stopped).
  std::function<bool(std::string_view piece)> on_body;
};

enum class HttpExchangeEnd {
  Complete,
  Stopped,          // an event handler ended it
  NotResolved,      // the host name has no address
  AddressRefused,   // allow_address refused the address (nothing was sent for plain http)
  NoResponse,       // no complete response head: connection, TLS or sending failed
  InvalidResponse,  // what came back is no HTTP response head
  BodyFailed,       // the connection failed while the body arrived
  TimedOut,         // the deadline passed
  Stalled,          // nothing arrived for stall_timeout
  Unusable,         // WinHTTP refused the request itself (address, fields)
};

struct HttpExchangeResult {
  HttpExchangeEnd end = HttpExchangeEnd::Complete;
  bool head_received = false;
  unsigned long system_error = 0;   // WinHTTP's or the system's error code, when there is one
};

HttpExchangeResult http_exchange(const HttpExchangeRequest& request, const HttpExchangeEvents& events);

}  // namespace tunora::platform::win
