#include "lib/proxy_http.h"

#include <curl/curl.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <string_view>

#include "lib/text_decoding.h"
#include "platform/platform.h"

namespace tunora {
namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Error arg_error(std::string_view name, std::string_view reason) {
  return fail("invalid args `" + std::string(name) + "` for command `proxy_http`: " +
              std::string(reason));
}

enum class Failure { Builder, Send, Redirect, Body };

Error http_error(Failure kind, const std::string& url, std::string_view reason = {}) {
  std::string text;
  switch (kind) {
    case Failure::Builder: text = "builder error"; break;
    case Failure::Send: text = "error sending request"; break;
    case Failure::Redirect: text = "error following redirect"; break;
    case Failure::Body: text = "request or response body error"; break;
  }
  if (!url.empty()) text += " for url (" + url + ")";
  if (!reason.empty()) text += ": " + std::string(reason);
  return fail(std::move(text));
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string take(char* text) {
  std::string out = text ? text : "";
  curl_free(text);
  return out;
}

// An absolute http(s) address, serialised with a lower-case scheme and host and no default port.
struct Address {
  std::string url;
  std::string scheme;
  std::string host;
  std::string port;
};

// Parses `input`, relative to `base` when one is given. Leading and trailing C0 controls and
// spaces are dropped and tabs and line breaks removed first, as browsers do; spaces and non-ASCII
// bytes are percent-encoded. Fails when the text is no absolute address or has no host.
std::optional<Address> parse_address(std::string_view input, const std::string* base) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string text;
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);

  UrlPtr url(curl_url());
  if (!url) return std::nullopt;
  constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE | CURLU_URLENCODE;
  if (base && curl_url_set(url.get(), CURLUPART_URL, base->c_str(), kFlags) != CURLUE_OK)
    return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), kFlags) != CURLUE_OK) return std::nullopt;

  char* part = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) return std::nullopt;
  std::string host = take(part);
  if (host.empty()) return std::nullopt;
  for (auto& c : host) c = ascii_lower(c);
  if (curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK) return std::nullopt;

  Address address;
  address.host = host;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK) return std::nullopt;
  address.scheme = take(part);
  for (auto& c : address.scheme) c = ascii_lower(c);
  if (curl_url_get(url.get(), CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK)
    address.port = take(part);
  if (curl_url_get(url.get(), CURLUPART_URL, &part, CURLU_NO_DEFAULT_PORT) != CURLUE_OK)
    return std::nullopt;
  address.url = take(part);
  return address;
}

bool is_web_scheme(const Address& address) {
  return address.scheme == "http" || address.scheme == "https";
}

// Field names are tokens; values hold no control characters but tabs (and no DEL).
bool valid_header(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) ||
          std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos))
      return false;
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) return false;
  }
  return true;
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one exchange (one hop of a redirect chain) observed.
struct Exchange {
  const HttpClientSettings* settings = nullptr;
  const std::string* url = nullptr;
  long status = 0;
  bool head_complete = false;   // the final (non-1xx) response head has arrived
  bool over_cap = false;
  std::optional<std::string> redirect_to;  // set for a redirect to follow; its body is not read
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  const std::string* header(std::string_view name) const {
    for (const auto& [key, value] : headers)
      if (iequals(key, name)) return &value;
    return nullptr;
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    exchange.headers.clear();
    exchange.head_complete = false;
    const size_t space = line.find(' ');
    exchange.status = 0;
    for (size_t i = space == std::string_view::npos ? line.size() : space + 1;
         i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
      exchange.status = exchange.status * 10 + (line[i] - '0');
    return size * count;
  }
  if (line.empty()) {
    if (exchange.status >= 200 && !exchange.head_complete) {
      exchange.head_complete = true;
      if (is_redirect_status(exchange.status)) {
        if (const std::string* location = exchange.header("Location")) {
          if (auto target = parse_address(*location, exchange.url)) exchange.redirect_to = target->url;
        }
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
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const size_t length = size * count;
  if (exchange.redirect_to) return 0;  // a redirect's body is dropped unread
  if (exchange.body.size() + length > exchange.settings->max_body_bytes) {
    exchange.over_cap = true;
    return 0;
  }
  exchange.body.append(data, length);
  return length;
}

bool has_header(const std::vector<std::pair<std::string, std::string>>& headers,
                std::string_view name) {
  for (const auto& header : headers)
    if (iequals(header.first, name)) return true;
  return false;
}

void remove_headers_if(std::vector<std::pair<std::string, std::string>>& headers,
                       bool (*predicate)(std::string_view name)) {
  std::erase_if(headers, [&](const auto& header) { return predicate(header.first); });
}

}  // namespace

Result<ProxyRequest> decode_proxy_args(const Json& args) {
  ProxyRequest request;
  const auto present = [&](const char* name) -> const Json* {
    auto it = args.find(name);
    return it == args.end() || it->is_null() ? nullptr : &*it;
  };
  try {
    auto url = args.find("url");
    if (url == args.end()) return arg_error("url", "missing required key url");
    request.url = url->get<std::string>();
  } catch (const Json::exception& e) {
    return arg_error("url", e.what());
  }
  try {
    if (const Json* method = present("method")) request.method = method->get<std::string>();
  } catch (const Json::exception& e) {
    return arg_error("method", e.what());
  }
  try {
    if (const Json* headers = present("headers")) {
      if (!headers->is_object())
        return arg_error("headers", std::string("type must be object, but is ") +
                                        headers->type_name());
      request.headers.emplace();
      for (const auto& [name, value] : headers->items())
        request.headers->emplace_back(name, value.get<std::string>());
    }
  } catch (const Json::exception& e) {
    return arg_error("headers", e.what());
  }
  try {
    if (const Json* body = present("body")) request.body = body->get<std::string>();
  } catch (const Json::exception& e) {
    return arg_error("body", e.what());
  }
  return request;
}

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
  ensure_curl_initialised();

  auto address = parse_address(request.url, nullptr);
  if (!address) return http_error(Failure::Builder, "");
  if (!is_web_scheme(*address)) return http_error(Failure::Builder, address->url);

  HttpMethod method = map_method(request.method);
  auto headers = request.headers.value_or(std::vector<std::pair<std::string, std::string>>{});
  for (const auto& [name, value] : headers)
    if (!valid_header(name, value)) return http_error(Failure::Builder, "");
  std::optional<std::string> body = request.body;

  // The client of this call alone: its connections end with it.
  EasyPtr easy(curl_easy_init());
  if (!easy) return http_error(Failure::Builder, address->url);
  const platform::ProxySettings proxies = platform::proxy_settings();
  const auto deadline = Clock::now() + settings.total_timeout;
  int redirects = 0;

  for (;;) {
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0)
      return http_error(Failure::Send, address->url, "operation timed out");

    CURL* h = easy.get();
    curl_easy_reset(h);
    Exchange exchange;
    exchange.settings = &settings;
    exchange.url = &address->url;

    curl_easy_setopt(h, CURLOPT_URL, address->url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed below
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
    }

    // Proxies: the scheme's own, else the general one; an empty text disables libcurl's own
    // reading of the environment, so the platform layer alone decides.
    const std::string& specific = address->scheme == "https" ? proxies.https : proxies.http;
    const std::string& proxy = specific.empty() ? proxies.all : specific;
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, proxies.no_proxy.c_str());

    // Header fields in the caller's order. libcurl adds Accept "*/*" only when the caller sent
    // no Accept; it adds no User-Agent and no Accept-Encoding unless asked to.
    SlistPtr list;
    const auto append = [&list](const std::string& line) {
      curl_slist* head = curl_slist_append(list.get(), line.c_str());
      if (head && !list) list.reset(head);
    };
    for (const auto& [name, value] : headers)
      append(value.empty() ? name + ";" : name + ": " + value);
    if (!has_header(headers, "Content-Type")) append("Content-Type:");  // no form type for bodies
    if (!has_header(headers, "Expect")) append("Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

    static const std::string kEmpty;
    const std::string* payload = body ? &*body : (method == HttpMethod::Get ? nullptr : &kEmpty);
    if (payload) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload->size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload->data());
      if (method == HttpMethod::Get) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
      if (method == HttpMethod::Put) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PUT");
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode code = curl_easy_perform(h);

    // A redirect's head is all that counts: whatever happens to its body does not matter.
    if (exchange.redirect_to) {
      if (redirects >= settings.max_redirects)
        return http_error(Failure::Redirect, address->url, "too many redirects");
      ++redirects;
      auto target = parse_address(*exchange.redirect_to, nullptr);
      if (!target || !is_web_scheme(*target))
        return http_error(Failure::Redirect, address->url, "unsupported redirect address");
      // 301 and 302 turn a POST into a body-less GET, 303 turns everything into one; 307 and 308
      // repeat the request as it was.
      const long status = exchange.status;
      if (((status == 301 || status == 302) && method == HttpMethod::Post) || status == 303) {
        method = HttpMethod::Get;
        body.reset();
        remove_headers_if(headers, [](std::string_view name) {
          return iequals(name, "Content-Type") || iequals(name, "Content-Length") ||
                 iequals(name, "Content-Encoding") || iequals(name, "Transfer-Encoding");
        });
      }
      // Credentials stay with the origin they were meant for.
      if (target->host != address->host || target->port != address->port) {
        remove_headers_if(headers, [](std::string_view name) {
          return iequals(name, "Authorization") || iequals(name, "Cookie") ||
                 iequals(name, "Cookie2") || iequals(name, "Proxy-Authorization") ||
                 iequals(name, "WWW-Authenticate");
        });
      }
      address = std::move(target);
      continue;
    }

    switch (code) {
      case CURLE_OK:
        break;
      case CURLE_URL_MALFORMAT:
      case CURLE_UNSUPPORTED_PROTOCOL:
      case CURLE_BAD_FUNCTION_ARGUMENT:
        return http_error(Failure::Builder, address->url);
      case CURLE_OPERATION_TIMEDOUT:
        return http_error(exchange.head_complete ? Failure::Body : Failure::Send, address->url,
                          "operation timed out");
      case CURLE_WRITE_ERROR:
        if (exchange.over_cap)
          return http_error(Failure::Body, address->url,
                            "response body is larger than " +
                                std::to_string(settings.max_body_bytes) + " bytes");
        [[fallthrough]];
      default:
        return http_error(exchange.head_complete ? Failure::Body : Failure::Send, address->url);
    }

    ProxyResponse response;
    response.status = static_cast<uint16_t>(exchange.status);
    const std::string* content_type = exchange.header("Content-Type");
    response.body = decode_body(exchange.body, content_type ? std::optional<std::string_view>(*content_type)
                                                            : std::nullopt);
    return response;
  }
}

nlohmann::ordered_json to_json(const ProxyResponse& response) {
  nlohmann::ordered_json out;
  out["status"] = response.status;
  out["body"] = response.body;
  return out;
}

}  // namespace tunora
