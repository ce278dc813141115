// The HTTP client's transport on Windows (http_fetch_impl): the rules of http_client.h (limits,
// redirects by the policy in http_message.cpp, the schemes and addresses each hop may use, the
// texts of http_client_base.h) over one WinHTTP exchange per hop (platform/windows/http_exchange.h).
#include <optional>

#include "lib/address_rule.h"
#include "lib/http_client_base.h"
#include "platform/platform.h"
#include "platform/windows/http_exchange.h"

namespace tunora {
namespace {

using Clock = std::chrono::steady_clock;
using platform::win::HttpExchangeEnd;

const char* method_name(HttpMethod method) {
  switch (method) {
    case HttpMethod::Post: return "POST";
    case HttpMethod::Put: return "PUT";
    default: return "GET";
  }
}

// "[::1]" becomes "::1": the exchange takes the bare address, while the URL keeps its brackets.
std::string host_without_brackets(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// The proxy of a hop ("host:port" for WinHTTP), empty when it goes direct. WinHTTP speaks to
// HTTP proxies only.
std::string proxy_for(const HttpAddress& address, const platform::ProxySettings& proxies) {
  // The proxy for the scheme wins over the one for all schemes, which serves only when the
  // specific one is empty.
  const std::string& specific = address.scheme == "https" ? proxies.https : proxies.http;
  std::string proxy = specific.empty() ? proxies.all : specific;
  if (proxy.empty() || bypasses_proxy(address.host, proxies.no_proxy)) return {};
  if (proxy.starts_with("http://")) proxy.erase(0, 7);
  while (!proxy.empty() && proxy.back() == '/') proxy.pop_back();
  return proxy;
}

// What one hop observed.
struct Hop {
  uint16_t status = 0;
  HttpHeaders headers;
  std::string body;
  bool bad_status = false;
  bool over_cap = false;
  // Set only for a redirect status whose Location could be parsed; it makes the loop go on to the
  // next hop.
  std::optional<HttpAddress> redirect_to;
  std::optional<std::string> receiver_error;
  bool head_delivered = false;
  // Bytes handed to the receiver. Without a receiver the bytes are in `body` instead, so one of
  // the two sizes is always 0 and their sum is what has arrived.
  size_t streamed = 0;
};

}  // namespace

// Each turn of the loop makes one exchange and then either moves on to the redirect's target or
// returns. The callbacks only note in `seen` why they stopped the exchange; the code after it
// turns those notes into the answer.
Result<HttpResponse> http_fetch_impl(HttpHop hop, const HttpClientSettings& settings,
                                     const HttpBodyReceiver* receiver) {
  const platform::ProxySettings proxies = platform::proxy_settings();
  // Fixed once, before the first hop, so redirects share the time: with 30 s in total and 20 s
  // spent on the first hop, 10 s are left.
  const auto deadline = Clock::now() + settings.total_timeout;
  // Text that does not parse as an IP address is refused.
  const auto allowed = [&settings](std::string_view text) {
    const auto ip = parse_ip_address(text);
    return ip && is_allowed(classify_address(*ip), settings.addresses);
  };
  int redirects = 0;

  for (;;) {
    const std::string& url = hop.address.url;
    if (Clock::now() >= deadline) return http_error(HttpFailure::Send, url, "operation timed out");

    platform::win::HttpExchangeRequest exchange;
    exchange.method = method_name(hop.method);
    exchange.scheme = hop.address.scheme;
    exchange.host = host_without_brackets(hop.address.host);
    // parse_http_address has limited a written port to 65535 and filled in the default for http
    // and https, so the cast loses nothing.
    exchange.port = static_cast<uint16_t>(std::stoi(hop.address.port));
    const size_t authority = url.find("//") + 2;
    const size_t path = url.find('/', authority);
    exchange.target = path == std::string::npos ? "/" : url.substr(path);
    if (const size_t fragment = exchange.target.find('#'); fragment != std::string::npos)
      exchange.target.resize(fragment);
    exchange.fields = hop.headers;
    // Accept "*/*" unless the caller sent one; nothing else is added.
    if (!find_header(hop.headers, "Accept")) exchange.fields.emplace_back("Accept", "*/*");
    static const std::string kEmpty;
    // A request other than GET that has no body gets an empty one, a GET none at all. The empty
    // string is static, so the pointer stays valid throughout the exchange.
    exchange.body = hop.body ? &*hop.body : (hop.method == HttpMethod::Get ? nullptr : &kEmpty);
    exchange.deadline = deadline;
    exchange.connect_timeout = settings.connect_timeout;
    exchange.stall_timeout = settings.stall_timeout;
    exchange.proxy = proxy_for(hop.address, proxies);
    if (exchange.proxy.starts_with("socks"))
      return http_error(HttpFailure::Send, url, "SOCKS proxies are not supported on this system");
    // On a direct connection the exchange gets the address rule as a callback; through a proxy
    // that callback is not set.
    if (exchange.proxy.empty()) {
      exchange.allow_address = allowed;
    } else if (const auto kind = host_address_class(hop.address.host); kind && !is_allowed(*kind, settings.addresses)) {
      // Through a proxy only the host's own text can tell its address.
      return http_error(HttpFailure::Send, url, kAddressNotPublic);
    }

    Hop seen;
    platform::win::HttpExchangeEvents events;
    // Returning false ends the exchange, so each such return first records its reason in `seen`.
    events.on_head = [&](std::string_view status_line, platform::win::HttpFields fields) {
      const auto status = parse_status_line(status_line);
      if (!status) {
        seen.bad_status = true;
        return false;
      }
      seen.status = *status;
      seen.headers = std::move(fields);
      if (is_redirect_status(seen.status)) {
        // A redirect without a usable Location is answered as it is.
        if (const std::string* location = find_header(seen.headers, "Location"))
          seen.redirect_to = parse_http_address(*location, &url);
        // The receiver never sees the head of a redirect that is followed; only the final answer
        // reaches its on_head.
        if (seen.redirect_to) return false;   // its body is not read
      }
      if (receiver && receiver->on_head) {
        seen.head_delivered = true;
        HttpResponse head;
        head.status = seen.status;
        head.headers = seen.headers;
        if (auto accepted = receiver->on_head(head); !accepted) {
          seen.receiver_error = accepted.error();
          return false;
        }
      }
      return true;
    };
    events.on_body = [&](std::string_view piece) {
      // Tested before the piece is stored or passed on, so no more than max_body_bytes ever
      // reaches the caller. With a limit of SIZE_MAX the test never holds.
      if (seen.body.size() + seen.streamed + piece.size() > settings.max_body_bytes) {
        seen.over_cap = true;
        return false;
      }
      if (!receiver) {
        seen.body.append(piece);
        return true;
      }
      seen.streamed += piece.size();
      if (receiver->on_piece) {
        if (auto taken = receiver->on_piece(piece); !taken) {
          seen.receiver_error = taken.error();
          return false;
        }
      }
      return true;
    };
    const auto result = platform::win::http_exchange(exchange, events);

    // These three notes are read before result.end, because an exchange stopped by a callback
    // would otherwise be reported as a plain failure.
    if (seen.redirect_to) {
      // The count is passed as it was before this redirect, 0 for the first one. redirect_hop may
      // refuse the target, and its error then ends the fetch.
      auto next = redirect_hop(hop, seen.status, *seen.redirect_to, redirects++, settings);
      if (!next) return fail(next.error());
      // `url` refers into `hop`, so it must not be used after this assignment; the next turn binds
      // it anew.
      hop = std::move(next).value();
      continue;
    }
    if (seen.receiver_error) return fail(*seen.receiver_error);
    if (seen.bad_status) return http_error(HttpFailure::Send, url, "invalid HTTP status line");
    // Once the head has arrived, a failure counts against the body, before that against sending.
    const HttpFailure stage = result.head_received ? HttpFailure::Body : HttpFailure::Send;
    switch (result.end) {
      case HttpExchangeEnd::Complete:
        break;
      case HttpExchangeEnd::Stopped:
        // Of the callbacks' reasons to stop, only the size limit is still unanswered at this
        // point.
        if (seen.over_cap) return body_too_large_error(url, settings.max_body_bytes);
        return http_error(stage, url);
      case HttpExchangeEnd::AddressRefused:
        return http_error(HttpFailure::Send, url, kAddressNotPublic);
      case HttpExchangeEnd::InvalidResponse:
        return http_error(HttpFailure::Send, url, "invalid HTTP status line");
      case HttpExchangeEnd::TimedOut:
        return http_error(stage, url, "operation timed out");
      case HttpExchangeEnd::Stalled:
        return stalled_error(stage, url, settings.stall_timeout);
      case HttpExchangeEnd::Unusable:
        return http_error(HttpFailure::Builder, url);
      default:
        return http_error(stage, url);
    }

    // A body cut short of its declared length is a failed transfer (WinHTTP under Wine reports
    // such a body as complete).
    if (const std::string* length = find_header(seen.headers, "Content-Length");
        length && !find_header(seen.headers, "Transfer-Encoding") &&
        *length != std::to_string(seen.body.size() + seen.streamed))
      return http_error(HttpFailure::Body, url);

    if (receiver && receiver->on_head && !seen.head_delivered) {
      HttpResponse head;
      head.status = seen.status;
      head.headers = seen.headers;
      if (auto accepted = receiver->on_head(head); !accepted) return fail(accepted.error());
    }
    HttpResponse response;
    response.status = seen.status;
    response.headers = std::move(seen.headers);
    // With a receiver this is empty, as the pieces have already been delivered to it.
    response.body = std::move(seen.body);
    return response;
  }
}

}  // namespace tunora
