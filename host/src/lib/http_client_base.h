// What the HTTP client's two transports share (http_client.cpp on libcurl, windows/
// http_client_winhttp.cpp on WinHTTP): the checks of a call before anything is sent, the step
// from one hop to the next on a redirect, and the failure texts a caller sees. http_fetch and
// http_fetch_streamed are defined here over http_fetch_impl, which each transport defines.
// Toolkit- and system-free; blocking like the calls it serves.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "lib/http_client.h"

namespace tunora {

// Where a call failed; each stage has its own text.
enum class HttpFailure { Builder, Send, Redirect, Body };

// The stage's text ("builder error", "error sending request", "error following redirect",
// "request or response body error"), then " for url (URL)" when `url` is not empty, then ": " and
// `reason` when there is one.
Error http_error(HttpFailure stage, const std::string& url, std::string_view reason = {});

// The body cap's failure: "request or response body error for url (URL): response body is larger
// than N bytes".
Error body_too_large_error(const std::string& url, size_t max_body_bytes);

// The stall limit's failure at `stage`: "...: no data received for 2 s" (whole seconds) or
// "...: no data received for 500 ms".
Error stalled_error(HttpFailure stage, const std::string& url, std::chrono::milliseconds stall_timeout);

// The first hop of `request`: an http(s) address that `settings.schemes` allows and valid header
// fields, less those the transport frames itself (Host, Content-Length, Transfer-Encoding,
// Connection, Upgrade). Fails with the "builder error" texts.
Result<HttpHop> first_hop(const HttpRequest& request, const HttpClientSettings& settings);

// The hop that a redirect with `status` from `current` to `target` leads to, when `followed`
// redirects have been followed before it: within settings.max_redirects, by follow_redirect's
// policy, to a scheme `settings.schemes` allows. Fails with the "error following redirect" texts
// for `current`'s address.
Result<HttpHop> redirect_hop(const HttpHop& current, long status, const HttpAddress& target, int followed,
                             const HttpClientSettings& settings);

// The transport: performs `first` and the hops its redirects lead to (each through
// redirect_hop), the body kept or handed to `receiver` when there is one. Defined once per
// system, beside its HTTP library.
Result<HttpResponse> http_fetch_impl(HttpHop first, const HttpClientSettings& settings,
                                     const HttpBodyReceiver* receiver);

}  // namespace tunora
