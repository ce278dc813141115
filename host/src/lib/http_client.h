// The program's HTTP client: one request (with its redirects) on a connection of its own, with
// limits on time and body size, libcurl underneath. Blocking; any thread but the main one. It
// knows nothing of JSON or of the commands that use it (proxy_http, the update check).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "lib/address_rule.h"

namespace tunora {

enum class HttpMethod { Get, Post, Put };

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;  // in sending order

// The schemes a call may use, on its first request and on every redirect.
enum class HttpSchemes { HttpOrHttps, HttpsOnly };

// Settings of the per-call client. The defaults are the program's; tests shorten the limits and
// name a certificate authority of their own.
struct HttpClientSettings {
  // Bounds chosen for safety: a hung server or an audio stream given as a status address must
  // neither hold a call forever nor fill memory.
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{20'000};  // the whole call, redirects included
  size_t max_body_bytes = 2 * 1024 * 1024;
  int max_redirects = 10;
  // PEM file of the only trusted roots; empty means the system's trust store (or the file the
  // user names in SSL_CERT_FILE, platform::trust_store_override). Certificates and host names
  // are always verified.
  std::string ca_file;
  // Fails a call that receives nothing for this long once it has started ("no data received for
  // N s"); zero leaves only the limits above.
  std::chrono::milliseconds stall_timeout{0};
  // HttpsOnly fails a call to a plain http address ("builder error ...: the address is not
  // https") and a redirect to one ("error following redirect ...: redirect to an address that
  // is not https").
  HttpSchemes schemes = HttpSchemes::HttpOrHttps;
  // The addresses a call may connect to, on its first request and on every redirect: each
  // address a connection is about to be made to is checked (no name is looked up twice), and a
  // hop that reaches none it may fails with "error sending request for url (URL): the address is
  // not public". Through a proxy only the proxy's address is known: the host is checked when its
  // text tells its address (a literal, "localhost"). The proxy itself is the user's choice and is
  // not checked.
  AddressPolicy addresses = program_address_policy();
};

// An absolute address, serialised with a lower-case scheme and host and no default port.
struct HttpAddress {
  std::string url;
  std::string scheme;
  std::string host;
  std::string port;   // the scheme's default when none is written
};

// Parses `input`, relative to `base` when one is given. Leading and trailing C0 controls and
// spaces are dropped and tabs and line breaks removed first, as browsers do; spaces and non-ASCII
// bytes are percent-encoded. Nothing when the text is no absolute address or has no host.
std::optional<HttpAddress> parse_http_address(std::string_view input,
                                              const std::string* base = nullptr);

bool is_web_scheme(const HttpAddress& address);   // http or https
bool is_allowed_scheme(const HttpAddress& address, HttpSchemes schemes);

// The first field of that name, any case; nothing when there is none.
const std::string* find_header(const HttpHeaders& headers, std::string_view name);
// Drops every field with one of `names`, any case.
void remove_headers(HttpHeaders& headers, std::initializer_list<std::string_view> names);

// Field names are tokens; values hold no control characters but tabs (and no DEL).
bool is_valid_header(std::string_view name, std::string_view value);

bool is_redirect_status(long status);

// Whether `host` (a URL's host, IPv6 in brackets) is reached without the proxy by `no_proxy`: a
// list of entries parted by commas or blanks, each "*" (every host), a name (that host and the
// names under it; a leading dot is ignored), an address, or an address range ("10.0.0.0/8").
// Letter case and a trailing dot do not count.
bool bypasses_proxy(std::string_view host, std::string_view no_proxy);   // 301, 302, 303, 307, 308

// The status of a response's status line ("HTTP/1.1 200 OK", "HTTP/2 404"): "HTTP/", a version,
// one space and exactly three digits from 100 to 999, then the end or a space and the reason.
// Nothing for any other line: the answer is then no HTTP answer at all.
std::optional<uint16_t> parse_status_line(std::string_view line);

// One request of a chain: where it goes and what it carries.
struct HttpHop {
  HttpAddress address;
  HttpMethod method = HttpMethod::Get;
  HttpHeaders headers;
  std::optional<std::string> body;
};

// The redirect policy: the request that a redirect with `status` from `current` to `target`
// leads to. 301 and 302 turn a POST into a body-less GET, 303 turns everything into one (the
// body's Content-* and Transfer-Encoding fields go with the body); 307 and 308 repeat the
// request as it was. Credentials (Authorization, Cookie, Cookie2, Proxy-Authorization,
// WWW-Authenticate) stay with the host and port they were meant for. Fails with "unsupported
// redirect address" when `target` is no http(s) address.
Result<HttpHop> follow_redirect(const HttpHop& current, long status, const HttpAddress& target);

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  HttpHeaders headers;
  std::optional<std::string> body;   // sent with every method when present
};

struct HttpResponse {
  uint16_t status = 0;
  HttpHeaders headers;   // of the final response
  std::string body;      // as sent, not decompressed

  const std::string* header(std::string_view name) const;   // first of that name, any case
};

// Performs the request, following redirects by the policy above. Every HTTP status is an
// answer; a request without a complete response fails with the client's class text ("builder
// error", "error sending request", "error following redirect", "request or response body
// error"), then " for url (ADDRESS)" when the address is known. Time-outs, the body cap and a
// status line that parse_status_line refuses ("invalid HTTP status line") add ": " and the
// reason. The message's framing and its target are the client's own: the caller's Host,
// Content-Length, Transfer-Encoding, Connection and Upgrade fields are left out. Proxies come from platform::proxy_settings(); libcurl adds Accept "*/*"
// only when the request has no Accept, and no User-Agent or Accept-Encoding.
Result<HttpResponse> http_fetch(const HttpRequest& request, const HttpClientSettings& settings = {});

// Takes the final response's body piece by piece as it arrives instead of keeping it. `on_head`
// runs once with the status and header fields (body empty), before the first piece and also when
// the body is empty; `on_piece` runs for each piece. Either may stop the transfer by failing: the
// call then fails with exactly that text. Both run on the calling thread.
struct HttpBodyReceiver {
  std::function<Result<void>(const HttpResponse& head)> on_head;
  std::function<Result<void>(std::string_view piece)> on_piece;
};

// As http_fetch, but the body goes to `receiver` (still bounded by max_body_bytes); the answer's
// body is empty.
Result<HttpResponse> http_fetch_streamed(const HttpRequest& request, const HttpClientSettings& settings,
                                         const HttpBodyReceiver& receiver);

}  // namespace tunora
