/*
 * Turns address texts into bytes, sorts those bytes into classes by network range and says whether
 * a policy lets a client connect to that class. A host text goes through host_address_class, which
 * tries the parsers in turn and hands the bytes to classify_address; a client that already holds a
 * socket address builds an IpAddress and starts there. The resulting class then goes to is_allowed
 * together with the policy. Parsers answer bad text with nullopt, and nothing here keeps state
 * between calls.
 */
#include "lib/address_rule.h"

#include <string>
#include <vector>

#include "base/text.h"

namespace tunora {
namespace {

// Empty parts are kept, so "1..2" gives "1", "" and "2", and an empty text gives one empty part;
// the callers rely on this to refuse stray separators. The parts are views into `text` and live no
// longer than its characters.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for anything but a hexadecimal digit, so callers test the sign before they use the
// value.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One part of a legacy numeric IPv4 form: decimal, octal after "0", hexadecimal after "0x".
std::optional<uint64_t> legacy_number(std::string_view text) {
  // A lone "0" stays decimal because both prefixes need two characters. "010" is read as octal 8,
  // "08" is refused since 8 is no octal digit, and "0x" with nothing after it counts as 0.
  unsigned base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  } else if (text.empty()) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (char c : text) {
    const int digit = hex_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return std::nullopt;
    value = value * base + static_cast<unsigned>(digit);
    // Checked after each digit, so the value stays within 32 bits before the next multiplication
    // and the 64-bit sum can't wrap, however long the text is.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return value;
}

// "a", "a.b", "a.b.c" or "a.b.c.d", the last part filling the bytes the others leave.
std::optional<IpAddress> parse_legacy_ipv4(std::string_view text) {
  const auto parts = split(text, '.');
  if (parts.size() > 4) return std::nullopt;
  uint32_t value = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto number = legacy_number(parts[i]);
    if (!number) return std::nullopt;
    const bool last = i + 1 == parts.size();
    // The last of n parts covers 5 - n bytes: 32 bits when alone, then 24, 16 and 8. "0x7f.1" puts
    // 127 in the top byte and 1 in the low 24 bits, giving 127.0.0.1.
    const unsigned bits = last ? 8 * static_cast<unsigned>(5 - parts.size()) : 8;
    // A part too big for its bits refuses the whole text instead of spilling into its neighbour. A
    // lone part has all 32 bits, a limit legacy_number has already enforced.
    if (bits < 32 && *number >> bits) return std::nullopt;
    value |= static_cast<uint32_t>(*number) << (last ? 0 : 8 * (3 - i));
  }
  return IpAddress::v4(value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

std::optional<IpAddress> parse_ipv4(std::string_view text) {
  const auto parts = split(text, '.');
  if (parts.size() != 4) return std::nullopt;
  uint8_t bytes[4];
  for (size_t i = 0; i < 4; ++i) {
    const std::string_view part = parts[i];
    // At most three digits keeps the value at 999 or below before the range check. Leading zeros
    // are refused because the legacy form reads them as octal.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    unsigned value = 0;
    for (char c : part) {
      if (!is_digit(c)) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    bytes[i] = static_cast<uint8_t>(value);
  }
  return IpAddress::v4(bytes[0], bytes[1], bytes[2], bytes[3]);
}

// Appends the 16-bit groups of `text` (colon-separated, the last possibly dotted IPv4) to
// `groups`; false when a piece is malformed. An empty text has no groups.
bool append_groups(std::string_view text, bool may_end_in_ipv4, std::vector<uint16_t>& groups) {
  // Lets parse_ipv6 pass the empty side of a "::" at the start or end, as in "::1".
  if (text.empty()) return true;
  const auto pieces = split(text, ':');
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    if (may_end_in_ipv4 && i + 1 == pieces.size() && piece.find('.') != std::string_view::npos) {
      const auto v4 = parse_ipv4(piece);
      if (!v4) return false;
      groups.push_back(static_cast<uint16_t>(v4->bytes[0] << 8 | v4->bytes[1]));
      groups.push_back(static_cast<uint16_t>(v4->bytes[2] << 8 | v4->bytes[3]));
      continue;
    }
    // An empty piece comes from a stray colon, as in "1:" or ":::". Four digits at most keep the
    // value within 16 bits.
    if (piece.empty() || piece.size() > 4) return false;
    unsigned value = 0;
    for (char c : piece) {
      const int digit = hex_value(c);
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    groups.push_back(static_cast<uint16_t>(value));
  }
  return true;
}

// Without "::" there must be exactly eight groups; with it, the groups before and after are
// collected apart and zeros fill the space between.
std::optional<IpAddress> parse_ipv6(std::string_view text) {
  std::vector<uint16_t> head, tail;
  const size_t gap = text.find("::");
  if (gap == std::string_view::npos) {
    if (!append_groups(text, true, head) || head.size() != 8) return std::nullopt;
  } else {
    const std::string_view after = text.substr(gap + 2);
    if (after.find("::") != std::string_view::npos) return std::nullopt;
    // The side before "::" may not end in dotted IPv4, since that form is valid only at the end of
    // the whole address.
    if (!append_groups(text.substr(0, gap), false, head)) return std::nullopt;
    if (!append_groups(after, true, tail)) return std::nullopt;
    // The "::" has to stand for at least one zero group, so seven written groups are the limit.
    if (head.size() + tail.size() > 7) return std::nullopt;
    // Pads the head so that the tail ends at group eight: "fe80::1" has one group on each side,
    // the head grows to seven and the tail adds the last.
    head.resize(8 - tail.size(), 0);
    head.insert(head.end(), tail.begin(), tail.end());
  }
  std::array<uint8_t, 16> bytes{};
  for (size_t i = 0; i < 8; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(head[i] >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(head[i] & 0xFF);
  }
  return IpAddress::v6(bytes);
}

// Reads exactly four bytes from `b`, which may point into the middle of an IPv6 address.
AddressClass classify_ipv4(const uint8_t* b) {
  if (b[0] == 0) return AddressClass::Unspecified;
  if (b[0] == 127) return AddressClass::Loopback;
  // The mask keeps the upper four bits of the second byte, so 172.16 to 172.31 match: 20 & 0xF0 is
  // 16, while 32 & 0xF0 is 32.
  if (b[0] == 10 || (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168))
    return AddressClass::Private;
  if (b[0] == 169 && b[1] == 254) return AddressClass::LinkLocal;
  // The top two bits must be 01, which covers 100.64 to 100.127.
  if (b[0] == 100 && (b[1] & 0xC0) == 64) return AddressClass::Shared;
  if ((b[0] & 0xF0) == 224) return AddressClass::Multicast;
  if (b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255) return AddressClass::Multicast;
  return AddressClass::Public;
}

bool all_zero(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

}  // namespace

IpAddress IpAddress::v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  IpAddress address;
  address.family = Family::V4;
  // The twelve bytes not listed become zero, so the defaulted comparison finds equal IPv4
  // addresses equal.
  address.bytes = {a, b, c, d};
  return address;
}

IpAddress IpAddress::v6(const std::array<uint8_t, 16>& bytes) {
  IpAddress address;
  address.family = Family::V6;
  address.bytes = bytes;
  return address;
}

std::optional<IpAddress> parse_ip_address(std::string_view text) {
  // A colon settles the family; a text that then fails as IPv6 isn't tried as IPv4.
  if (text.find(':') != std::string_view::npos) return parse_ipv6(text);
  return parse_ipv4(text);
}

AddressClass classify_address(const IpAddress& address) {
  const uint8_t* b = address.bytes.data();
  if (address.family == IpAddress::Family::V4) return classify_ipv4(b);

  if (all_zero(b, 15) && b[15] == 0) return AddressClass::Unspecified;
  if (all_zero(b, 15) && b[15] == 1) return AddressClass::Loopback;
  // Forms that carry an IPv4 address: mapped, compatible, NAT64's well-known prefix, 6to4.
  if (all_zero(b, 10) && b[10] == 0xFF && b[11] == 0xFF) return classify_ipv4(b + 12);
  if (all_zero(b, 12)) return classify_ipv4(b + 12);
  if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B && all_zero(b + 4, 8))
    return classify_ipv4(b + 12);
  if (b[0] == 0x20 && b[1] == 0x02) return classify_ipv4(b + 2);

  if (b[0] == 0xFF) return AddressClass::Multicast;
  // Ten prefix bits: the second byte may run from 0x80 to 0xBF, so fe80 to febf match.
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return AddressClass::LinkLocal;
  if ((b[0] & 0xFE) == 0xFC) return AddressClass::UniqueLocal;
  return AddressClass::Public;
}

std::optional<AddressClass> host_address_class(std::string_view host) {
  // Brackets admit IPv6 only; if the inside doesn't parse, the answer is nullopt and no other form
  // is tried.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    std::string_view inner = host.substr(1, host.size() - 2);
    inner = inner.substr(0, inner.find('%'));   // a zone names the interface, not the address
    if (const auto address = parse_ipv6(inner)) return classify_address(*address);
    return std::nullopt;
  }
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);   // the root's empty label
  if (const auto address = parse_legacy_ipv4(host)) return classify_address(*address);
  if (const auto address = parse_ipv6(host.substr(0, host.find('%'))))
    return classify_address(*address);
  constexpr std::string_view kLocalhost = "localhost";
  if (ascii_iequals(host, kLocalhost)) return AddressClass::Loopback;
  // The length test demands at least one character before ".localhost" and keeps the subtraction
  // below from wrapping on short hosts.
  if (host.size() > kLocalhost.size() + 1 &&
      ascii_iequals(host.substr(host.size() - kLocalhost.size() - 1), ".localhost"))
    return AddressClass::Loopback;
  return std::nullopt;
}

// Private, link-local and the other non-public classes are refused under both policies; the policy
// only decides about loopback.
bool is_allowed(AddressClass kind, AddressPolicy policy) {
  if (kind == AddressClass::Public) return true;
  return kind == AddressClass::Loopback && policy == AddressPolicy::PublicOrLoopback;
}

AddressPolicy program_address_policy() {
#if defined(TUNORA_LOOPBACK_SERVERS) && TUNORA_LOOPBACK_SERVERS
  return AddressPolicy::PublicOrLoopback;
#else
  return AddressPolicy::PublicOnly;
#endif
}

}  // namespace tunora
