// The address rule: parsing, the class of each reserved range in both families, host texts, and
// what each policy allows.
#include <gtest/gtest.h>

#include "lib/address_rule.h"

namespace tunora {
namespace {

using C = AddressClass;

// Turns a class into a word so that a failed comparison prints something readable. The tests
// compare these words instead of the enum values, so a new class needs its own case here: without
// one it would come out as "?", the same as any other unnamed value.
const char* name_of(C kind) {
  switch (kind) {
    case C::Public: return "Public";
    case C::Loopback: return "Loopback";
    case C::Private: return "Private";
    case C::LinkLocal: return "LinkLocal";
    case C::Shared: return "Shared";
    case C::Unspecified: return "Unspecified";
    case C::Multicast: return "Multicast";
    case C::UniqueLocal: return "UniqueLocal";
  }
  return "?";
}

// Runs each text through the parser and then the classifier, so a row checks both together.
TEST(AddressRule, ClassOfEachRangeInBothFamilies) {
  const std::pair<const char*, C> cases[] = {
      // IPv4: each range at its edges, and the public addresses just outside them
      {"127.0.0.1", C::Loopback},        {"127.255.255.254", C::Loopback},
      {"10.0.0.1", C::Private},          {"10.255.255.255", C::Private},
      {"172.16.0.1", C::Private},        {"172.31.255.255", C::Private},
      {"172.15.255.255", C::Public},     {"172.32.0.0", C::Public},
      {"192.168.1.1", C::Private},       {"192.167.255.255", C::Public},
      {"192.169.0.0", C::Public},        {"169.254.169.254", C::LinkLocal},
      {"169.253.0.1", C::Public},        {"100.64.0.1", C::Shared},
      {"100.127.255.255", C::Shared},    {"100.63.255.255", C::Public},
      {"100.128.0.0", C::Public},        {"0.0.0.0", C::Unspecified},
      {"0.1.2.3", C::Unspecified},       {"224.0.0.1", C::Multicast},
      {"239.255.255.250", C::Multicast}, {"255.255.255.255", C::Multicast},
      {"223.255.255.255", C::Public},    {"1.1.1.1", C::Public},
      {"93.184.216.34", C::Public},      {"11.0.0.1", C::Public},
      {"126.255.255.255", C::Public},    {"128.0.0.1", C::Public},
      // IPv6
      {"::1", C::Loopback},              {"::", C::Unspecified},
      {"fe80::1", C::LinkLocal},         {"febf:ffff::1", C::LinkLocal},
      {"fec0::1", C::Public},            {"fc00::1", C::UniqueLocal},
      {"fdff:ffff::1", C::UniqueLocal},  {"fe00::1", C::Public},
      {"ff02::1", C::Multicast},         {"ff0e::fb", C::Multicast},
      {"2001:db8::1", C::Public},        {"2606:4700:4700::1111", C::Public},
      // IPv6 forms that carry an IPv4 address take that address's class
      {"::ffff:127.0.0.1", C::Loopback}, {"::ffff:7f00:1", C::Loopback},
      {"::ffff:192.168.1.1", C::Private}, {"::ffff:10.1.2.3", C::Private},
      {"::ffff:169.254.169.254", C::LinkLocal}, {"::ffff:100.64.0.1", C::Shared},
      {"::ffff:0.0.0.0", C::Unspecified}, {"::ffff:224.0.0.1", C::Multicast},
      {"::ffff:8.8.8.8", C::Public},     {"0:0:0:0:0:ffff:c0a8:0101", C::Private},
      {"::127.0.0.1", C::Loopback},      {"::192.168.0.1", C::Private},
      {"::8.8.8.8", C::Public},          {"64:ff9b::10.0.0.1", C::Private},
      {"64:ff9b::7f00:1", C::Loopback},  {"64:ff9b::1.1.1.1", C::Public},
      {"2002:c0a8:0101::1", C::Private}, {"2002:7f00:1::", C::Loopback},
      {"2002:0808:0808::1", C::Public},
  };
  for (const auto& [text, expected] : cases) {
    const auto address = parse_ip_address(text);
    // Has to be an ASSERT, because the next line dereferences the result; a text that does not
    // parse therefore ends the whole test at that row.
    ASSERT_TRUE(address) << text;
    EXPECT_STREQ(name_of(classify_address(*address)), name_of(expected)) << text;
  }
}

// The parser takes strict address texts only. Shorthand, hex or octal parts, brackets and zone
// suffixes are refused here, though the host lookup in the next test accepts such forms.
TEST(AddressRule, ParsesTheTextFormsExactly) {
  EXPECT_EQ(parse_ip_address("192.168.1.20"), IpAddress::v4(192, 168, 1, 20));
  EXPECT_EQ(parse_ip_address("::ffff:1.2.3.4"),
            IpAddress::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 1, 2, 3, 4}));
  // Each group becomes two bytes with the high one first, so group 1 gives 0, 1.
  EXPECT_EQ(parse_ip_address("1:2:3:4:5:6:7:8"),
            IpAddress::v6({0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}));
  // Hex digits count in either case, and the double colon stands for the six zero groups between
  // FE80 and ABCD.
  EXPECT_EQ(parse_ip_address("FE80::ABCD"),
            IpAddress::v6({0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD}));
  // One group followed by seven zero groups: the bytes 0 and 1, then fourteen zeros.
  EXPECT_EQ(parse_ip_address("1::"), IpAddress::v6({0, 1}));
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "1.2.3.-4", "1.2.3.4 ",
                          "a.b.c.d", "0x7f.0.0.1", ":::", "1:2:3:4:5:6:7:8:9", "1::2::3", "12345::",
                          "1:2:3:4:5:6:7", "::g", ":1::", "1::2:", "::1.2.3", "1.2.3.4::",
                          "::ffff:1.2.3.4:5", "1:2:3:4:5:6:7::8", "[::1]", "fe80::1%eth0"})
    EXPECT_FALSE(parse_ip_address(bad)) << bad;
}

TEST(AddressRule, HostTextsThatTellTheirClass) {
  // An empty expectation means the text alone does not tell the class. In the short numeric forms
  // the last part fills all the bytes that are left: in 192.168.257 it covers 16 bits, and 257 = 1
  // * 256 + 1 gives 192.168.1.1. That is why 1.2.65536 is refused, as 65536 needs a 17th bit.
  // 2130706433 is 0x7F000001, and the leading zero makes 0177 octal for 127.
  const std::pair<const char*, std::optional<C>> cases[] = {
      {"127.0.0.1", C::Loopback},
      {"localhost", C::Loopback},
      {"LocalHost.", C::Loopback},
      {"api.localhost", C::Loopback},
      {"[::1]", C::Loopback},
      {"[fe80::1%25eth0]", C::LinkLocal},
      {"[::ffff:192.168.0.1]", C::Private},
      {"192.168.0.1.", C::Private},
      // the numeric forms a name resolver takes for addresses
      {"2130706433", C::Loopback},          // 127.0.0.1 as one number
      {"0x7f.1", C::Loopback},
      {"0177.0.0.1", C::Loopback},
      {"10.1", C::Private},                 // 10.0.0.1
      {"192.168.257", C::Private},          // 192.168.1.1
      {"0", C::Unspecified},
      {"8.8.8.8", C::Public},
      {"[2001:db8::1]", C::Public},
      // names: only their resolved addresses tell
      {"example.com", std::nullopt},
      {"localhost.example.com", std::nullopt},
      {"notlocalhost", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"0x1g.0.0.1", std::nullopt},
      {"4294967296", std::nullopt},         // more than 32 bits
      {"1.2.65536", std::nullopt},
      {"[not-an-address]", std::nullopt},
  };
  for (const auto& [host, expected] : cases) {
    const auto kind = host_address_class(host);
    // Checks presence on its own first, so a host wrongly taken for an address, or the reverse, is
    // reported even though the comparison below is then skipped.
    EXPECT_EQ(kind.has_value(), expected.has_value()) << host;
    if (kind && expected) {
      EXPECT_STREQ(name_of(*kind), name_of(*expected)) << host;
    }
  }
}

TEST(AddressRule, PoliciesAllowPublicAndAtMostLoopback) {
  // The classes are listed by hand, so a new one is tested against the policies only once it is
  // added here.
  for (C kind : {C::Public, C::Loopback, C::Private, C::LinkLocal, C::Shared, C::Unspecified,
                 C::Multicast, C::UniqueLocal}) {
    // The expected answer is computed from the class, so each pass checks refusals as well as
    // permissions: Private, for one, must be refused by both policies.
    EXPECT_EQ(is_allowed(kind, AddressPolicy::PublicOnly), kind == C::Public) << name_of(kind);
    EXPECT_EQ(is_allowed(kind, AddressPolicy::PublicOrLoopback),
              kind == C::Public || kind == C::Loopback)
        << name_of(kind);
  }
}

}  // namespace
}  // namespace tunora
