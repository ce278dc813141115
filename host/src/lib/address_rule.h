// Which network addresses the program's HTTP clients may connect to. A page's request (and every
// redirect it leads to) must not reach the listener's own machine or network: only public
// addresses are allowed, plus loopback in the builds whose servers run on 127.0.0.1. Pure logic
// over address bytes and host texts, usable by every client and every system; each client turns
// the addresses it is about to connect to into an IpAddress and asks here. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tunora {

// An IPv4 or IPv6 address as its bytes in network order.
struct IpAddress {
  enum class Family { V4, V6 };
  Family family = Family::V4;
  std::array<uint8_t, 16> bytes{};   // IPv4 uses the first 4

  static IpAddress v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
  static IpAddress v6(const std::array<uint8_t, 16>& bytes);
  bool operator==(const IpAddress&) const = default;
};

// The text forms of an address: dotted-decimal IPv4 (four parts 0-255, no leading zeros) or an
// IPv6 address in RFC 4291 text ("::" once, an IPv4 tail allowed), without brackets or zone.
std::optional<IpAddress> parse_ip_address(std::string_view text);

// What an address is. An IPv6 form that carries an IPv4 address (IPv4-mapped ::ffff:0:0/96,
// IPv4-compatible ::/96, NAT64 64:ff9b::/96, 6to4 2002::/16) takes the class of that address.
enum class AddressClass {
  Public,
  Loopback,      // 127/8, ::1
  Private,       // 10/8, 172.16/12, 192.168/16
  LinkLocal,     // 169.254/16, fe80::/10
  Shared,        // 100.64/10 (carrier-grade NAT)
  Unspecified,   // 0/8, ::
  Multicast,     // 224/4 and the limited broadcast 255.255.255.255, ff00::/8
  UniqueLocal,   // fc00::/7
};

AddressClass classify_address(const IpAddress& address);

// The class of a URL's host when the text alone tells it: an address literal (IPv6 in brackets,
// with or without a zone; IPv4 also in the legacy numeric forms that name resolvers accept, such
// as "0x7f.1" or "2130706433"), or "localhost" and names under it (loopback). Nothing for any
// other name: only its resolved addresses tell.
std::optional<AddressClass> host_address_class(std::string_view host);

// Which addresses a client may connect to.
enum class AddressPolicy {
  PublicOnly,          // release builds
  PublicOrLoopback,    // builds whose servers run on 127.0.0.1 (end-to-end, demo)
};

bool is_allowed(AddressClass kind, AddressPolicy policy);

// The policy this build was made with.
AddressPolicy program_address_policy();

// The reason a refused connection gives, after the client's "error sending request for url (URL)".
inline constexpr std::string_view kAddressNotPublic = "the address is not public";

}  // namespace tunora
