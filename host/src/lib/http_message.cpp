// The HTTP client's rules that need no connection: addresses, header fields, status lines and
// the redirect policy. The exchanges themselves are in http_client.cpp.
#include "lib/http_client.h"

#include <algorithm>

#include "base/text.h"

namespace tunora {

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

bool is_allowed_scheme(const HttpAddress& address, HttpSchemes schemes) {
  return schemes == HttpSchemes::HttpsOnly ? address.scheme == "https" : is_web_scheme(address);
}

bool is_valid_header(std::string_view name, std::string_view value) {
  if (!is_http_token(name)) return false;
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) return false;
  }
  return true;
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<uint16_t> parse_status_line(std::string_view line) {
  if (!line.starts_with("HTTP/")) return std::nullopt;
  const size_t space = line.find(' ');
  if (space == std::string_view::npos || space == 5) return std::nullopt;
  const std::string_view code = line.substr(space + 1, 3);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (code.size() != 3 || !std::all_of(code.begin(), code.end(), digit))
    return std::nullopt;
  if (line.size() > space + 4 && line[space + 4] != ' ') return std::nullopt;
  const auto status = static_cast<uint16_t>((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
  if (status < 100) return std::nullopt;
  return status;
}

Result<HttpHop> follow_redirect(const HttpHop& current, long status, const HttpAddress& target) {
  if (!is_web_scheme(target)) return fail("unsupported redirect address");
  HttpHop next = current;
  next.address = target;
  if (((status == 301 || status == 302) && current.method == HttpMethod::Post) || status == 303) {
    next.method = HttpMethod::Get;
    next.body.reset();
    remove_headers(next.headers,
                   {"Content-Type", "Content-Length", "Content-Encoding", "Transfer-Encoding"});
  }
  if (target.host != current.address.host || target.port != current.address.port) {
    remove_headers(next.headers, {"Authorization", "Cookie", "Cookie2", "Proxy-Authorization",
                                  "WWW-Authenticate"});
  }
  return next;
}

const std::string* HttpResponse::header(std::string_view name) const {
  return find_header(headers, name);
}

}  // namespace tunora
