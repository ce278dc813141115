// The HTTP client's rules that need no connection: addresses, header fields, status lines and
// the redirect policy. The exchanges themselves are in http_client.cpp.
#include "lib/http_client.h"

#include <algorithm>

#include "base/text.h"

namespace tunora {

// The result points into `headers`, so it must not be used after the list is changed or destroyed.
const std::string* find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (ascii_iequals(key, name)) return &value;
  return nullptr;
}

void remove_headers(HttpHeaders& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& header) {
    for (auto name : names)
      if (ascii_iequals(header.first, name)) return true;
    return false;
  });
}

bool is_web_scheme(const HttpAddress& address) {
  return address.scheme == "http" || address.scheme == "https";
}

// Plain comparison is enough because a parsed address has its scheme in lower case.
bool is_allowed_scheme(const HttpAddress& address, HttpSchemes schemes) {
  return schemes == HttpSchemes::HttpsOnly ? address.scheme == "https" : is_web_scheme(address);
}

bool is_valid_header(std::string_view name, std::string_view value) {
  if (!is_http_token(name)) return false;
  for (char c : value) {
    // Where char is signed, bytes from 0x80 up would compare as negative and be refused as
    // controls. The unsigned copy lets non-ASCII values through, while CR and LF, which would end
    // the field early, are refused.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) return false;
  }
  return true;
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// `line` must come without its line break: in "HTTP/1.1 200" followed by CR, the CR sits where
// only a space or the end is accepted.
std::optional<uint16_t> parse_status_line(std::string_view line) {
  if (!line.starts_with("HTTP/")) return std::nullopt;
  const size_t space = line.find(' ');
  // Position 5 is right after "HTTP/", so a space there means the version is empty.
  if (space == std::string_view::npos || space == 5) return std::nullopt;
  const std::string_view code = line.substr(space + 1, 3);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (code.size() != 3 || !std::all_of(code.begin(), code.end(), digit))
    return std::nullopt;
  // For "HTTP/1.1 200 OK" the space is at 8, the code at 9 to 11, and index 12 must be a space.
  // "HTTP/1.1 2000" fails here.
  if (line.size() > space + 4 && line[space + 4] != ' ') return std::nullopt;
  const auto status = static_cast<uint16_t>((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
  // Three digits can still be too low, as in "099".
  if (status < 100) return std::nullopt;
  return status;
}

Result<HttpHop> follow_redirect(const HttpHop& current, long status, const HttpAddress& target) {
  if (!is_web_scheme(target)) return fail("unsupported redirect address");
  HttpHop next = current;
  next.address = target;
  // Body and describing fields go together, or the GET would announce content it does not carry. A
  // PUT is changed by 303 only; 301 and 302 repeat it with its body.
  if (((status == 301 || status == 302) && current.method == HttpMethod::Post) || status == 303) {
    next.method = HttpMethod::Get;
    next.body.reset();
    remove_headers(next.headers,
                   {"Content-Type", "Content-Length", "Content-Encoding", "Transfer-Encoding"});
  }
  // The scheme needs no check of its own when ports are the defaults: http to https on one host
  // changes 80 to 443 and drops the credentials. Dropped fields stay dropped even if a later hop
  // returns to the first host.
  if (target.host != current.address.host || target.port != current.address.port) {
    remove_headers(next.headers, {"Authorization", "Cookie", "Cookie2", "Proxy-Authorization",
                                  "WWW-Authenticate"});
  }
  return next;
}

namespace {

std::string_view without_brackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// Whether `address` lies in the range "ADDRESS" or "ADDRESS/BITS" of `entry`.
bool in_range(const IpAddress& address, std::string_view entry) {
  const size_t slash = entry.find('/');
  const auto base = parse_ip_address(without_brackets(entry.substr(0, slash)));
  if (!base || base->family != address.family) return false;
  const unsigned width = address.family == IpAddress::Family::V4 ? 32 : 128;
  unsigned bits = width;
  if (slash != std::string_view::npos) {
    const std::string_view digits = entry.substr(slash + 1);
    if (digits.empty() || digits.size() > 3) return false;
    bits = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      bits = bits * 10 + static_cast<unsigned>(c - '0');
    }
    if (bits > width) return false;
  }
  for (unsigned i = 0; i < bits; ++i) {
    const unsigned mask = 0x80u >> (i % 8);
    if ((address.bytes[i / 8] & mask) != (base->bytes[i / 8] & mask)) return false;
  }
  return true;
}

}  // namespace

bool bypasses_proxy(std::string_view host, std::string_view no_proxy) {
  host = without_brackets(host);
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  const auto address = parse_ip_address(host);
  while (!no_proxy.empty()) {
    const size_t end = no_proxy.find_first_of(", \t");
    std::string_view entry = no_proxy.substr(0, end);
    // Removes the separator along with the entry, so the loop always advances. A comma followed by
    // a blank yields an empty entry, skipped below.
    no_proxy.remove_prefix(end == std::string_view::npos ? no_proxy.size() : end + 1);
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (address) {
      if (in_range(*address, entry)) return true;
      continue;
    }
    if (entry.front() == '.') entry.remove_prefix(1);
    if (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
    if (entry.empty()) continue;
    if (ascii_iequals(host, entry)) return true;
    // The dot before the matched ending keeps "notexample.com" from matching "example.com", while
    // "api.example.com" does match.
    if (host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
        ascii_iequals(host.substr(host.size() - entry.size()), entry))
      return true;
  }
  return false;
}

const std::string* HttpResponse::header(std::string_view name) const {
  return find_header(headers, name);
}

}  // namespace tunora
