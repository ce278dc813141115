// The HTTP client's transport on libcurl (http_fetch_impl): one libcurl handle per call, one
// request per hop, redirects followed here by the policy in http_message.cpp.
#include "lib/http_client_base.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/platform.h"

namespace tunora {
namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one exchange (one hop of a redirect chain) observed.
struct Exchange {
  const HttpClientSettings* settings = nullptr;
  const std::string* url = nullptr;
  long status = 0;
  bool head_complete = false;   // the final (non-1xx) response head has arrived
  bool over_cap = false;
  bool bad_status = false;   // a status line parse_status_line refuses
  std::optional<HttpAddress> redirect_to;  // set for a redirect to follow; its body is not read
  HttpHeaders headers;
  std::string body;
  // Streamed calls: where the body goes, whether the head went there, and why it stopped.
  const HttpBodyReceiver* receiver = nullptr;
  bool head_delivered = false;
  size_t streamed = 0;   // bytes handed to the receiver (they count toward the body cap)
  std::optional<std::string> receiver_error;
  // The stall limit: when data last arrived, how much had, and whether the limit ended the call.
  Clock::time_point last_data{};
  curl_off_t received = 0;
  bool stalled = false;
  // Whether a connection was refused an address by settings->addresses.
  bool refused_address = false;
};

// Opens the socket of each connection libcurl tries, unless the address it is for is one the
// call may not reach: then no socket is made, and libcurl goes on with the name's next address
// or fails to connect. Only set for connections made without a proxy.
curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  const auto host = platform::socket_host(&address->addr, address->addrlen);
  const bool allowed =
      host && is_allowed(classify_address(host->ipv6 ? IpAddress::v6(host->bytes)
                                                     : IpAddress::v4(host->bytes[0], host->bytes[1],
                                                                     host->bytes[2], host->bytes[3])),
                         exchange.settings->addresses);
  if (!allowed) {
    exchange.refused_address = true;
    return CURL_SOCKET_BAD;
  }
  return platform::open_socket(address->family, address->socktype, address->protocol);
}

// Hands the head to a streamed call's receiver once; false (with the reason kept) stops it.
bool deliver_head(Exchange& exchange) {
  if (exchange.head_delivered || !exchange.receiver->on_head) return true;
  exchange.head_delivered = true;
  HttpResponse head;
  head.status = static_cast<uint16_t>(exchange.status);
  head.headers = exchange.headers;
  if (auto accepted = exchange.receiver->on_head(head); !accepted) {
    exchange.receiver_error = accepted.error();
    return false;
  }
  return true;
}

int on_progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
  auto& exchange = *static_cast<Exchange*>(user);
  const auto now = Clock::now();
  if (downloaded != exchange.received) {
    exchange.received = downloaded;
    exchange.last_data = now;
  } else if (now - exchange.last_data >= exchange.settings->stall_timeout) {
    exchange.stalled = true;
    return 1;
  }
  return 0;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    exchange.headers.clear();
    exchange.head_complete = false;
    const auto status = parse_status_line(line);
    if (!status) {
      exchange.bad_status = true;
      return 0;   // ends the exchange
    }
    exchange.status = *status;
    return size * count;
  }
  if (line.empty()) {
    if (exchange.status >= 200 && !exchange.head_complete) {
      exchange.head_complete = true;
      // A redirect without a usable Location is answered as it is.
      if (is_redirect_status(exchange.status)) {
        if (const std::string* location = find_header(exchange.headers, "Location"))
          exchange.redirect_to = parse_http_address(*location, exchange.url);
      }
    }
    return size * count;
  }
  if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    exchange.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  exchange.last_data = Clock::now();
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const size_t length = size * count;
  if (exchange.redirect_to) return 0;  // a redirect's body is dropped unread
  if (exchange.body.size() + exchange.streamed + length > exchange.settings->max_body_bytes) {
    exchange.over_cap = true;
    return 0;
  }
  if (exchange.receiver) {
    if (!deliver_head(exchange)) return 0;
    exchange.streamed += length;
    if (exchange.receiver->on_piece) {
      if (auto taken = exchange.receiver->on_piece(std::string_view(data, length)); !taken) {
        exchange.receiver_error = taken.error();
        return 0;
      }
    }
    return length;
  }
  exchange.body.append(data, length);
  return length;
}

// The proxy `address` is reached through: the scheme's own, else the general one; empty when
// none is set or no_proxy names the host.
std::string proxy_for(const HttpAddress& address, const platform::ProxySettings& proxies) {
  const std::string& specific = address.scheme == "https" ? proxies.https : proxies.http;
  const std::string& proxy = specific.empty() ? proxies.all : specific;
  if (proxy.empty() || bypasses_proxy(address.host, proxies.no_proxy)) return {};
  return proxy;
}

// Sets up `h` for one hop, through `proxy` (direct when empty). `list` keeps the header list
// alive for the exchange.
void prepare(CURL* h, const HttpHop& hop, const HttpClientSettings& settings, const std::string& proxy,
             std::chrono::milliseconds remaining, Exchange& exchange, SlistPtr& list) {
  curl_easy_reset(h);
  curl_easy_setopt(h, CURLOPT_URL, hop.address.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR,
                   settings.schemes == HttpSchemes::HttpsOnly ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed by http_fetch_impl
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
  curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
  if (!settings.ca_file.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, settings.ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  } else if (const std::string store = platform::trust_store_override(); !store.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, store.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  if (settings.stall_timeout.count() > 0) {
    exchange.last_data = Clock::now();
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &exchange);
  }

  // The proxy is chosen by proxy_for alone: empty texts keep libcurl from reading the
  // environment itself, so that the call knows which connections go straight to the host and
  // have their addresses checked.
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  if (proxy.empty()) {
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &exchange);
  }

  // Header fields in the caller's order. libcurl adds Accept "*/*" only when the caller sent
  // no Accept; it adds no User-Agent and no Accept-Encoding unless asked to.
  list.reset();
  const auto append = [&list](const std::string& line) {
    curl_slist* head = curl_slist_append(list.get(), line.c_str());
    if (head && !list) list.reset(head);
  };
  for (const auto& [name, value] : hop.headers)
    append(value.empty() ? name + ";" : name + ": " + value);
  if (!find_header(hop.headers, "Content-Type")) append("Content-Type:");  // no form type for bodies
  if (!find_header(hop.headers, "Expect")) append("Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

  static const std::string kEmpty;
  const std::string* payload =
      hop.body ? &*hop.body : (hop.method == HttpMethod::Get ? nullptr : &kEmpty);
  if (payload) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload->data());
    if (hop.method == HttpMethod::Get) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
    if (hop.method == HttpMethod::Put) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PUT");
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
}

}  // namespace

Result<HttpResponse> http_fetch_impl(HttpHop hop, const HttpClientSettings& settings,
                                     const HttpBodyReceiver* receiver) {
  ensure_curl_initialised();

  // The client of this call alone: its connections end with it.
  EasyPtr easy(curl_easy_init());
  if (!easy) return http_error(HttpFailure::Builder, hop.address.url);
  const platform::ProxySettings proxies = platform::proxy_settings();
  const auto deadline = Clock::now() + settings.total_timeout;
  int redirects = 0;

  for (;;) {
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0)
      return http_error(HttpFailure::Send, hop.address.url, "operation timed out");

    // Through a proxy, the host's text is all there is to check.
    const std::string proxy = proxy_for(hop.address, proxies);
    if (!proxy.empty()) {
      const auto kind = host_address_class(hop.address.host);
      if (kind && !is_allowed(*kind, settings.addresses))
        return http_error(HttpFailure::Send, hop.address.url, kAddressNotPublic);
    }

    Exchange exchange;
    exchange.settings = &settings;
    exchange.url = &hop.address.url;
    exchange.receiver = receiver;
    SlistPtr list;
    prepare(easy.get(), hop, settings, proxy, remaining, exchange, list);
    const CURLcode code = curl_easy_perform(easy.get());

    // A redirect's head is all that counts: whatever happens to its body does not matter.
    if (exchange.redirect_to) {
      auto next = redirect_hop(hop, exchange.status, *exchange.redirect_to, redirects++, settings);
      if (!next) return fail(next.error());
      hop = std::move(next).value();
      continue;
    }

    // An answer without a status line libcurl takes for HTTP/0.9, which it refuses as an
    // unsupported protocol once the request has gone out.
    long sent = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_REQUEST_SIZE, &sent);
    if (exchange.bad_status || (code == CURLE_UNSUPPORTED_PROTOCOL && sent > 0))
      return http_error(HttpFailure::Send, hop.address.url, "invalid HTTP status line");
    if (code == CURLE_COULDNT_CONNECT && exchange.refused_address)
      return http_error(HttpFailure::Send, hop.address.url, kAddressNotPublic);
    switch (code) {
      case CURLE_OK:
        break;
      case CURLE_URL_MALFORMAT:
      case CURLE_BAD_FUNCTION_ARGUMENT:
        return http_error(HttpFailure::Builder, hop.address.url);
      case CURLE_ABORTED_BY_CALLBACK:
        if (exchange.stalled)
          return stalled_error(exchange.head_complete ? HttpFailure::Body : HttpFailure::Send,
                               hop.address.url, settings.stall_timeout);
        return http_error(exchange.head_complete ? HttpFailure::Body : HttpFailure::Send, hop.address.url);
      case CURLE_OPERATION_TIMEDOUT:
        return http_error(exchange.head_complete ? HttpFailure::Body : HttpFailure::Send, hop.address.url,
                          "operation timed out");
      case CURLE_WRITE_ERROR:
        if (exchange.receiver_error) return fail(*exchange.receiver_error);
        if (exchange.over_cap)
          return body_too_large_error(hop.address.url, settings.max_body_bytes);
        [[fallthrough]];
      default:
        return http_error(exchange.head_complete ? HttpFailure::Body : HttpFailure::Send, hop.address.url);
    }

    if (receiver && !deliver_head(exchange)) return fail(*exchange.receiver_error);
    HttpResponse response;
    response.status = static_cast<uint16_t>(exchange.status);
    response.headers = std::move(exchange.headers);
    response.body = std::move(exchange.body);
    return response;
  }
}

}  // namespace tunora
