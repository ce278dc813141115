/*
 * Builds the updater's requests and client limits and runs them through the program's HTTP client.
 * The check goes through the function made by make_fetch, which hands back whatever status and
 * body arrived, with the status text from reason_phrase. The package goes through
 * download_package, whose receiver judges the head first and then gathers the body piece by piece
 * under the size cap. Both take their client settings as an argument, and the two settings
 * functions supply limits fitted to each use. No state is kept between calls.
 */
#include "lib/updater/transport.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "lib/updater/download.h"

namespace tunora::updater {
namespace {

HttpRequest updater_request(const std::string& url, const char* accept) {
  HttpRequest request;
  request.url = url;
  request.headers = {{"Accept", accept}, {"User-Agent", kUserAgent}};
  return request;
}

// Empty when the header is missing, blank, too large for 64 bits or not digits to its very end:
// "1000" gives 1000, "1000, 1000" gives nothing. The caller then treats the size as unannounced
// instead of failing.
std::optional<std::uint64_t> content_length(const HttpResponse& head) {
  const std::string* text = head.header("Content-Length");
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

}  // namespace

HttpClientSettings check_client_settings() {
  HttpClientSettings client;
  client.connect_timeout = std::chrono::seconds(10);
  client.total_timeout = std::chrono::seconds(30);
  client.schemes = HttpSchemes::HttpsOnly;
  return client;
}

// The two limits cover different cases: a server sending one byte every 59 s never trips the stall
// limit, so the 24 hours end that transfer.
HttpClientSettings download_client_settings() {
  HttpClientSettings client;
  client.connect_timeout = std::chrono::seconds(10);
  client.stall_timeout = std::chrono::seconds(60);
  client.total_timeout = std::chrono::hours(24);
  client.schemes = HttpSchemes::HttpsOnly;
  return client;
}

// The views point at string literals, so they stay valid for the whole run.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    // Codes outside the table, such as 299, give an empty phrase, so callers must cope with a
    // status that has no text.
    default: return {};
  }
}

// The returned function owns its copy of the settings and can outlive the caller's. Only a failed
// exchange becomes an error here; a 404 comes back as an ordinary FetchResponse for the caller to
// judge.
Fetch make_fetch(HttpClientSettings client) {
  return [client = std::move(client)](const std::string& url, const std::string& accept) -> Result<FetchResponse> {
    auto response = http_fetch(updater_request(url, accept.c_str()), client);
    if (!response) return Error{response.error()};
    const int status = response.value().status;
    return FetchResponse{status, std::string(reason_phrase(status)), std::move(response.value().body)};
  };
}

Result<std::string> download_package(const std::string& url, const HttpClientSettings& client) {
  std::string package;
  HttpBodyReceiver receiver;
  // The callbacks hold `package` by reference, which works because the fetch below finishes before
  // this function returns.
  receiver.on_head = [&](const HttpResponse& head) -> Result<void> {
    if (head.status < 200 || head.status > 299)
      return fail(download_status_error(head.status, reason_phrase(head.status)));
    const auto length = content_length(head);
    if (length && *length > kMaxPackageBytes) return fail(package_too_large_error());
    // Reserving comes after the cap check, so an announced length can never ask for more than
    // kMaxPackageBytes.
    if (length) package.reserve(static_cast<size_t>(*length));
    return {};
  };
  receiver.on_piece = [&](std::string_view piece) -> Result<void> {
    // The announced length may be absent or wrong, so the bytes that really arrive are counted
    // too, before the piece is added.
    if (package.size() + piece.size() > kMaxPackageBytes) return fail(package_too_large_error());
    package.append(piece);
    return {};
  };
  // The cap is the receiver's, so that its text names the package.
  HttpClientSettings uncapped = client;
  // No size_t exceeds SIZE_MAX, so the client's own limit can never trip and on_piece alone bounds
  // the package.
  uncapped.max_body_bytes = SIZE_MAX;
  auto answered = http_fetch_streamed(updater_request(url, kAcceptPackage), uncapped, receiver);
  if (!answered) return Error{answered.error()};
  return package;
}

}  // namespace tunora::updater
