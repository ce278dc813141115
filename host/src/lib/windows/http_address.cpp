// parse_http_address for the Windows build, which has no libcurl: absolute and relative
// addresses (RFC 3986 reference resolution, dot segments removed) serialised as the Linux build
// serialises them: lower-case scheme and host, no default port, "/" for an empty path, spaces,
// controls and bytes beyond ASCII percent-encoded. Host names beyond ASCII are refused.
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "lib/http_client.h"

namespace tunora {
namespace {

// An address cut into its pieces, not yet decoded or checked. The optionals keep "absent" apart
// from "empty": "/a?" has an empty query and "/a" has none, which decides whether a base's query
// is inherited. An empty scheme means a relative reference.
struct Parts {
  std::string scheme;
  std::optional<std::string> authority;   // userinfo@host:port as written
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

bool is_scheme_char(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return first ? alpha : alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Cuts from the outside in: scheme, fragment, query, authority, and what remains is the path. It
// never fails; checking is left to parse_http_address.
Parts split(std::string_view text) {
  Parts parts;
  size_t colon = text.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    bool scheme = true;
    for (size_t i = 0; i < colon; ++i) scheme = scheme && is_scheme_char(text[i], i == 0);
    if (scheme) {
      parts.scheme = ascii_lowercase(text.substr(0, colon));
      text.remove_prefix(colon + 1);
    }
  }
  // The fragment goes before the query because a "?" after "#" belongs to the fragment.
  if (const size_t hash = text.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  if (const size_t question = text.find('?'); question != std::string_view::npos) {
    parts.query = std::string(text.substr(question + 1));
    text = text.substr(0, question);
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    const size_t slash = text.find('/');
    parts.authority = std::string(text.substr(0, slash));
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
  }
  parts.path = std::string(text);
  return parts;
}

// RFC 3986 5.2.4.
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> out;
  const bool absolute = path.starts_with("/");
  size_t start = absolute ? 1 : 0;
  // "<=" gives a path ending in "/" one last empty segment, which puts that slash back when the
  // parts are joined.
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    const bool last = end == path.size();
    if (segment == "..") {
      // "/a/b/../c" pops "b" and gives "/a/c"; with nothing left to pop, ".." is dropped, so
      // "/../x" gives "/x".
      if (!out.empty()) out.pop_back();
      // A final ".." or "." stands for a folder, so an empty segment keeps the slash: "/a/b/.."
      // gives "/a/".
      if (last) out.emplace_back();
    } else if (segment == ".") {
      if (last) out.emplace_back();
    } else {
      out.push_back(segment);
    }
    start = end + 1;
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) result += (i ? "/" : "") + std::string(out[i]);
  return result;
}

// Replaces everything after the base's last slash: "/a/b" with "c" gives "/a/c". The dot segments
// are still in the result, for the caller to remove.
std::string merge(const Parts& base, const std::string& path) {
  if (base.authority && base.path.empty()) return "/" + path;
  const size_t slash = base.path.rfind('/');
  return slash == std::string::npos ? path : base.path.substr(0, slash + 1) + path;
}

// "%" passes through unchanged, so text that is already encoded is not encoded twice. A space
// becomes "%20", the byte 0xC3 "%C3".
std::string encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

// Empty for any other scheme; a port written there is then always shown in the address.
std::string default_port(std::string_view scheme) {
  if (scheme == "http") return "80";
  if (scheme == "https") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

// Has no upper-case letters, so the host must be lower-cased first, and no "%", so a
// percent-encoded host is refused.
bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
         c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' ||
         c == ',' || c == ';' || c == '=';
}

}  // namespace

// Gives nothing for input it cannot accept, including a relative reference without a base. The
// base is parsed by this same function but without a base of its own, so it must be absolute and
// the recursion stops after one level.
std::optional<HttpAddress> parse_http_address(std::string_view input, const std::string* base_text) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  // Tabs and line breaks are dropped inside the address as well, not just at its ends.
  std::string text;
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);

  Parts reference = split(text);
  Parts target;
  if (!reference.scheme.empty()) {
    target = reference;
    target.path = remove_dot_segments(reference.path);
  } else {
    if (!base_text) return std::nullopt;
    auto base_address = parse_http_address(*base_text);
    if (!base_address) return std::nullopt;
    // Splits the serialised base, so its path has no dot segments and is at least "/".
    const Parts base = split(base_address->url);
    target.scheme = base.scheme;
    target.fragment = reference.fragment;
    if (reference.authority) {
      target.authority = reference.authority;
      target.path = remove_dot_segments(reference.path);
      target.query = reference.query;
    } else {
      target.authority = base.authority;
      if (reference.path.empty()) {
        target.path = base.path;
        // Against "/a/b?y", the reference "?x" gives "/a/b?x", while "#f" or an empty reference
        // keeps "?y".
        target.query = reference.query ? reference.query : base.query;
      } else {
        target.path = remove_dot_segments(reference.path.starts_with("/") ? reference.path
                                                                           : merge(base, reference.path));
        target.query = reference.query;
      }
    }
  }
  // Addresses such as "mailto:x" or "https:x" have a scheme but no "//" part, and stop here.
  if (!target.authority) return std::nullopt;

  // userinfo@host:port
  std::string authority = *target.authority;
  std::string userinfo;
  // The last "@" divides, so "a@b@host" has the host "host". The "@" stays with the userinfo,
  // ready to be put back in front of the host.
  if (const size_t at = authority.rfind('@'); at != std::string::npos) {
    userinfo = authority.substr(0, at + 1);
    authority.erase(0, at + 1);
  }
  std::string host = authority, port;
  const size_t bracket = authority.rfind(']');
  const size_t colon = authority.rfind(':');
  // In "[::1]" the last colon lies inside the brackets and is no port; in "[::1]:8080" it comes
  // after them.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    for (char c : port)
      if (c < '0' || c > '9') return std::nullopt;
    // The length is tested first, so stoul sees at most five digits and cannot overflow. An empty
    // port, as in "host:", is allowed and means the default.
    if (port.size() > 5 || (!port.empty() && std::stoul(port) > 65535)) return std::nullopt;
  }
  host = ascii_lowercase(host);
  if (host.empty()) return std::nullopt;
  if (host.front() == '[') {
    // Four characters is the shortest form accepted, "[::]".
    if (host.back() != ']' || host.size() < 4) return std::nullopt;
    for (char c : host.substr(1, host.size() - 2))
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.')) return std::nullopt;
  } else {
    for (char c : host)
      if (!is_host_char(c)) return std::nullopt;
  }

  HttpAddress address;
  address.scheme = target.scheme;
  address.host = host;
  const std::string standard = default_port(target.scheme);
  // The round trip through a number drops leading zeros: "00443" becomes "443" and is then
  // recognised as the default for https.
  address.port = port.empty() ? standard : std::to_string(std::stoul(port));
  const bool show_port = !address.port.empty() && address.port != standard;
  address.url = target.scheme + "://" + encoded(userinfo) + host + (show_port ? ":" + address.port : "") +
                (target.path.empty() ? "/" : encoded(target.path)) + (target.query ? "?" + encoded(*target.query) : "") +
                (target.fragment ? "#" + encoded(*target.fragment) : "");
  return address;
}

}  // namespace tunora
