/*
 * Runs one HTTP request over WinHTTP and blocks until it ends. On a direct connection with an
 * address check, http_exchange first resolves the host and tests its addresses, and on_status
 * tests the address WinHTTP really connects to, noting a refusal in the shared ConnectionWatch.
 * The response head then goes to on_head and the body, piece by piece, to on_body; either can stop
 * the exchange. Before sending, receiving and each body read, next_wait works out the time left
 * and set_wait applies it. The result tells how the exchange ended and whether the head had
 * arrived.
 */
#include "platform/windows/http_exchange.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/windows/wide.h"

namespace tunora::platform::win {
namespace {

using Clock = std::chrono::steady_clock;

struct InternetCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

struct AddressInfoFreer {
  void operator()(ADDRINFOW* info) const { FreeAddrInfoW(info); }
};

// Winsock must be started before GetAddrInfoW works. The static runs this once, even with several
// threads arriving together, and a failure is remembered too.
bool winsock_ready() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

// The addresses `host` resolves to, as text ("127.0.0.1", "::1"); empty when it has none.
std::vector<std::string> resolve(const std::string& host) {
  std::vector<std::string> out;
  if (!winsock_ready()) return out;
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type, or each address could be listed once per type.
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* found = nullptr;
  if (GetAddrInfoW(widen(host).c_str(), nullptr, &hints, &found) != 0) return out;
  // Takes ownership at once, so the list is freed on every way out.
  const std::unique_ptr<ADDRINFOW, AddressInfoFreer> owner(found);
  for (const ADDRINFOW* a = found; a; a = a->ai_next) {
    wchar_t text[INET6_ADDRSTRLEN] = {};
    const void* bytes = a->ai_family == AF_INET6
                            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr)
                            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr);
    if (InetNtopW(a->ai_family, bytes, text, INET6_ADDRSTRLEN)) out.push_back(narrow(text));
  }
  return out;
}

// The limits that apply to the next blocking call, in whole milliseconds (at least 1).
struct Wait {
  int milliseconds = 0;
  bool is_stall_limit = false;   // the stall limit is the nearer one
};

// Picks the nearer of the deadline and the stall limit, or nothing once the deadline has passed.
// With a stall limit of 3000 ms and 10000 ms left, it gives 3000 and marks it as the stall limit;
// with 2000 ms left, it gives 2000 unmarked. A stall limit of zero means none.
std::optional<Wait> next_wait(const HttpExchangeRequest& request) {
  const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(request.deadline - Clock::now());
  // Less than a whole millisecond left counts as zero, since WinHTTP would take a timeout of 0 as
  // no limit at all.
  if (remaining.count() <= 0) return std::nullopt;
  Wait wait{static_cast<int>(std::min<long long>(remaining.count(), 0x7FFFFFFF)), false};
  if (request.stall_timeout.count() > 0 && request.stall_timeout < remaining) {
    wait.milliseconds = static_cast<int>(request.stall_timeout.count());
    wait.is_stall_limit = true;
  }
  return wait;
}

// Passed to on_status as the request's context value, and read by http_exchange after sending.
struct ConnectionWatch {
  const HttpExchangeRequest* request = nullptr;
  bool refused = false;
};

// WinHTTP reports the address it connects to as text. The callback cannot return a verdict, so it
// only sets `refused`, which later allowed addresses do not clear.
void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD) {
  if ((status != WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER && status != WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER) ||
      !context || !information)
    return;
  auto* watch = reinterpret_cast<ConnectionWatch*>(context);
  std::string address = narrow(static_cast<const wchar_t*>(information));
  // Brackets are taken off so that "[::1]" is tested as "::1", the form resolve produces.
  if (address.size() > 2 && address.front() == '[' && address.back() == ']') address = address.substr(1, address.size() - 2);
  if (!watch->request->allow_address(address)) watch->refused = true;
}

// The default `error` is read at the point of the call, so no other system call may come between
// the failure and this one.
HttpExchangeResult ended(HttpExchangeEnd end, bool head, unsigned long error = GetLastError()) {
  return {end, head, error};
}

// How a failed WinHTTP call ends the exchange.
HttpExchangeResult failure(unsigned long error, bool head, const Wait& wait) {
  switch (error) {
    // The error code is the same for both limits; `wait`, the one in force during the call, tells
    // which was nearer.
    case ERROR_WINHTTP_TIMEOUT:
      return ended(wait.is_stall_limit ? HttpExchangeEnd::Stalled : HttpExchangeEnd::TimedOut, head, error);
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return ended(HttpExchangeEnd::NotResolved, head, error);
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_HEADER_NOT_FOUND:
      return ended(HttpExchangeEnd::InvalidResponse, head, error);
    // Other errors are told apart by progress: before the head there was no response, after it the
    // body broke off.
    default:
      return ended(head ? HttpExchangeEnd::BodyFailed : HttpExchangeEnd::NoResponse, head, error);
  }
}

// WinHTTP applies these limits to single operations, not to the whole exchange, so they are set
// anew as the deadline comes closer.
void set_wait(HINTERNET request, const Wait& wait) {
  DWORD value = static_cast<DWORD>(wait.milliseconds);
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &value, sizeof value);
  WinHttpSetOption(request, WINHTTP_OPTION_SEND_TIMEOUT, &value, sizeof value);
}

// The raw response head: the status line, then "Name: value" lines.
std::optional<std::pair<std::string, HttpFields>> response_head(HINTERNET request) {
  DWORD size = 0;
  // Called without a buffer, this is meant to fail and leave the needed size, in bytes, in `size`.
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  // On success `size` is the length in bytes without the terminator: 38 bytes become 19
  // characters.
  raw.resize(size / sizeof(wchar_t));
  const std::string text = narrow(raw);
  std::pair<std::string, HttpFields> head;
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    // Skips the line break. After a last line without one, `start` lies past the end and the loop
    // stops.
    start = end + 2;
    if (first) {
      head.first = std::string(line);
      first = false;
      continue;
    }
    const size_t colon = line.find(':');
    // Drops the empty line that closes the head, and lines without a colon. Splitting at the first
    // colon keeps later ones in the value, as in a URL.
    if (line.empty() || colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // A repeated name gets an entry of its own, in the order received.
    head.second.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return head;
}

}  // namespace

HttpExchangeResult http_exchange(const HttpExchangeRequest& request, const HttpExchangeEvents& events) {
  const bool secure = request.scheme == "https";
  const bool direct = request.proxy.empty();
  // Through a proxy, the connection goes to the proxy, so the host's own addresses would say
  // nothing about it.
  const bool watched = direct && request.allow_address;

  // Where to connect: plain http to exactly the address checked, https by name once every
  // address of the name is allowed.
  std::string connect_to = request.host;
  if (watched) {
    const std::vector<std::string> addresses = resolve(request.host);
    if (addresses.empty()) return ended(HttpExchangeEnd::NotResolved, false, ERROR_WINHTTP_NAME_NOT_RESOLVED);
    const auto allowed = std::find_if(addresses.begin(), addresses.end(), request.allow_address);
    if (allowed == addresses.end()) return ended(HttpExchangeEnd::AddressRefused, false, 0);
    // WinHTTP looks the name up itself for https and may pick any of its addresses. If one of two
    // is refused, https ends here, while plain http goes on with the allowed one.
    if (secure && !std::all_of(addresses.begin(), addresses.end(), request.allow_address))
      return ended(HttpExchangeEnd::AddressRefused, false, 0);
    // Https keeps the name, because the server's certificate is checked against it.
    if (!secure) connect_to = *allowed;
  }

  // Taken after the lookup, so the time that took already counts against the deadline.
  auto wait = next_wait(request);
  if (!wait) return ended(HttpExchangeEnd::TimedOut, false, 0);

  Internet session(direct ? WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, 0)
                          : WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, widen(request.proxy).c_str(),
                                        request.bypass.empty() ? WINHTTP_NO_PROXY_BYPASS
                                                               : widen(request.bypass).c_str(),
                                        0));
  if (!session) return ended(HttpExchangeEnd::Unusable, false);
  // Resolving and connecting may each take the connect timeout, but no longer than the current
  // wait: 10000 ms with a wait of 3000 gives 3000.
  const int connect_ms = static_cast<int>(std::min<long long>(request.connect_timeout.count(), wait->milliseconds));
  WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, wait->milliseconds, wait->milliseconds);
  // A redirect comes back as an ordinary response; followed here, it could lead to a host that was
  // not checked.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);

  // Session, connection and request are declared in this order so that they close in reverse, each
  // before the one it was made from.
  Internet connection(WinHttpConnect(session.get(), widen(connect_to).c_str(), request.port, 0));
  if (!connection) return ended(HttpExchangeEnd::Unusable, false);
  // The escape flags make WinHTTP send the target as given, without percent-encoding it again.
  Internet handle(WinHttpOpenRequest(connection.get(), widen(request.method).c_str(), widen(request.target).c_str(),
                                     nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                     (secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                                         WINHTTP_FLAG_ESCAPE_DISABLE_QUERY));
  if (!handle) return ended(HttpExchangeEnd::Unusable, false);
  // Keeps cookies, redirects and logins out of WinHTTP's hands, and lets no connection be kept for
  // another request.
  DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE |
                   WINHTTP_DISABLE_AUTHENTICATION;
  WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);

  std::wstring fields;
  if (connect_to != request.host) {
    // Connected by address: the Host field still names the host.
    const bool v6 = request.host.find(':') != std::string::npos;
    // The port is named only when it is not the scheme's default: 8080 over http gives "Host:
    // name:8080", 80 gives "Host: name".
    const bool default_port = request.port == (secure ? 443 : 80);
    fields += L"Host: " + widen(v6 ? "[" + request.host + "]" : request.host) +
              (default_port ? L"" : L":" + std::to_wstring(request.port)) + L"\r\n";
  }
  for (const auto& [name, value] : request.fields) fields += widen(name) + L": " + widen(value) + L"\r\n";
  // The length of -1 tells WinHTTP that the text ends at its NUL.
  if (!fields.empty() &&
      !WinHttpAddRequestHeaders(handle.get(), fields.c_str(), static_cast<DWORD>(-1L),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
    return ended(HttpExchangeEnd::Unusable, false);

  ConnectionWatch watch{&request, false};
  if (watched)
    WinHttpSetStatusCallback(handle.get(), on_status, WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER, 0);
  set_wait(handle.get(), *wait);
  // The whole body goes out with the head in one call, so its size is passed both as the data's
  // length and as the total.
  const DWORD body_size = request.body ? static_cast<DWORD>(request.body->size()) : 0;
  const BOOL sent = WinHttpSendRequest(handle.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                       request.body && body_size ? const_cast<char*>(request.body->data())
                                                                 : WINHTTP_NO_REQUEST_DATA,
                                       body_size, body_size, reinterpret_cast<DWORD_PTR>(&watch));
  // Tested before `sent`, so a refused address is reported as such whether or not the call
  // succeeded.
  if (watch.refused) return ended(HttpExchangeEnd::AddressRefused, false, 0);
  if (!sent) return failure(GetLastError(), false, *wait);
  // Sending used up some time; waiting for the response gets only what is left.
  if (!(wait = next_wait(request))) return ended(HttpExchangeEnd::TimedOut, false, 0);
  set_wait(handle.get(), *wait);
  if (!WinHttpReceiveResponse(handle.get(), nullptr)) return failure(GetLastError(), false, *wait);

  auto head = response_head(handle.get());
  if (!head) return ended(HttpExchangeEnd::InvalidResponse, false);
  // From here on results carry `head` as true, since the caller has been given the head.
  if (!events.on_head(head->first, std::move(head->second))) return ended(HttpExchangeEnd::Stopped, true, 0);

  // One buffer serves all reads; when more is available than fits, the rest is left for the next
  // round.
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    if (!(wait = next_wait(request))) return ended(HttpExchangeEnd::TimedOut, true, 0);
    set_wait(handle.get(), *wait);
    // Waits for what has come so far and reads only that: a read of the whole buffer would wait
    // until it is full, holding a slow stream's bytes back for many seconds.
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(handle.get(), &available)) return failure(GetLastError(), true, *wait);
    // Nothing available after a successful call means that the body has ended.
    if (available == 0) return ended(HttpExchangeEnd::Complete, true, 0);
    DWORD read = 0;
    if (!WinHttpReadData(handle.get(), buffer.data(), std::min(available, static_cast<DWORD>(buffer.size())), &read))
      return failure(GetLastError(), true, *wait);
    if (read == 0) return ended(HttpExchangeEnd::Complete, true, 0);
    // The view points into the reused buffer, so on_body must copy whatever it wants to keep after
    // it returns.
    if (!events.on_body(std::string_view(buffer.data(), read))) return ended(HttpExchangeEnd::Stopped, true, 0);
  }
}

}  // namespace tunora::platform::win
