/*
 * Turns the two Windows proxy texts into ProxySettings. Both are cut by the same splitter into
 * views of the caller's text; proxy entries are then assigned by the scheme before their '=', and
 * bypass hosts are joined with commas. Nothing is reported as an error: entries that cannot be
 * used are skipped, and empty input leaves the fields empty.
 */
#include "platform/windows/proxy_parse.h"

#include <string>
#include <vector>

namespace tunora::platform::win {
namespace {

std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = text.find_first_of("; \t\r\n", i);
    const size_t stop = end == std::string_view::npos ? text.size() : end;
    // Neighbouring separators give no empty parts: in "a; b" the blank at index 2 is found at i
    // itself, so nothing is pushed.
    if (stop > i) parts.push_back(text.substr(i, stop - i));
    i = stop + 1;
  }
  return parts;
}

std::string with_scheme(std::string_view address, std::string_view scheme) {
  if (address.find("://") != std::string_view::npos) return std::string(address);
  return std::string(scheme) + "://" + std::string(address);
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

ProxySettings parse_windows_proxy(std::string_view proxy, std::string_view bypass) {
  ProxySettings out;
  for (std::string_view entry : split(proxy)) {
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) {
      // The first bare or socks entry keeps this field, while a repeated http or https entry
      // replaces the earlier one.
      if (out.all.empty()) out.all = with_scheme(entry, "http");
      continue;
    }
    const std::string_view scheme = entry.substr(0, eq), address = entry.substr(eq + 1);
    if (address.empty()) continue;
    // The name before '=' is the scheme of the traffic, not of the proxy, so an https entry
    // without a scheme of its own also gets http.
    if (equals_ascii_nocase(scheme, "http")) out.http = with_scheme(address, "http");
    else if (equals_ascii_nocase(scheme, "https")) out.https = with_scheme(address, "http");
    else if (equals_ascii_nocase(scheme, "socks") && out.all.empty()) out.all = with_scheme(address, "socks4");
  }
  for (std::string_view host : split(bypass)) {
    if (equals_ascii_nocase(host, "<local>")) continue;
    // Just the star goes and the dot stays: "*.example.org; intranet" ends as
    // ".example.org,intranet".
    if (host.starts_with("*.")) host.remove_prefix(1);
    if (!out.no_proxy.empty()) out.no_proxy += ',';
    out.no_proxy += host;
  }
  return out;
}

}  // namespace tunora::platform::win
