// The HTTP client's pure parts: addresses and the redirect policy, without a server.
#include <gtest/gtest.h>

#include "lib/http_client.h"
#include "lib/http_client_base.h"

namespace tunora {
namespace {

// A failed parse is recorded as a test failure and replaced by an empty address, so the caller
// goes on without reading an empty result.
HttpAddress address(const char* url) {
  auto parsed = parse_http_address(url);
  EXPECT_TRUE(parsed) << url;
  return parsed.value_or(HttpAddress{});
}

TEST(HttpClient, AddressesAreNormalisedAndResolved) {
  // Outer white space is trimmed, scheme and host become lower case and the inner space becomes
  // %20. Port 80 is the default for http, so it disappears from the url but stays in the port
  // field.
  const auto a = address("  HTTP://Example.COM:80/a b?x\n");
  EXPECT_EQ(a.url, "http://example.com/a%20b?x");
  EXPECT_EQ(a.port, "80");
  const std::string base = "https://example.com/dir/page";
  // The base's last segment, "page", is dropped first, leaving /dir/; the ".." then removes "dir",
  // which gives /up.
  EXPECT_EQ(parse_http_address("../up", &base)->url, "https://example.com/up");
  EXPECT_EQ(parse_http_address("//other.org:8443/", &base)->url, "https://other.org:8443/");
  // A reference that is just a query keeps the base's whole path, including "page", unlike the
  // relative path above.
  EXPECT_EQ(parse_http_address("?page=2", &base)->url, "https://example.com/dir/page?page=2");
  EXPECT_EQ(parse_http_address("/a/./b/../c", &base)->url, "https://example.com/a/c");
  EXPECT_EQ(address("https://Example.com:443").url, "https://example.com/");
  EXPECT_EQ(address("http://[::1]:8080/x#top").url, "http://[::1]:8080/x#top");
  EXPECT_EQ(address("http://[::1]:8080/x").port, "8080");
  EXPECT_EQ(address("https://example.com/").port, "443");
  // The port does not fit in 16 bits, whose highest value is 65535.
  EXPECT_FALSE(parse_http_address("http://example.com:99999/"));
  EXPECT_FALSE(parse_http_address("not an address"));
  EXPECT_FALSE(parse_http_address("http://"));
  // An ftp address parses, so callers that need http or https have to check the scheme separately.
  EXPECT_FALSE(is_web_scheme(address("ftp://example.com/")));
}

TEST(HttpClient, RedirectPolicy) {
  // The lower-case "authorization" checks that header names are compared without regard to case.
  const HttpHeaders sent = {{"Content-Type", "application/json"}, {"authorization", "secret"},
                            {"Cookie", "c=1"}, {"Accept", "*/*"}};
  // When the body is dropped its Content-Type goes too, since it would describe nothing.
  const HttpHeaders without_content = {{"authorization", "secret"}, {"Cookie", "c=1"},
                                       {"Accept", "*/*"}};
  const HttpHeaders only_content = {{"Content-Type", "application/json"}, {"Accept", "*/*"}};
  const HttpHeaders accept_only = {{"Accept", "*/*"}};
  struct Case {
    long status;
    HttpMethod method;
    const char* to;
    HttpMethod next;
    bool body_kept;
    HttpHeaders headers;
  };
  // 301 and 302 turn POST into GET, but a PUT answered with 302 stays a PUT with its body. 303
  // leads to GET without a body, even from GET, while 307 and 308 change neither.
  const Case cases[] = {
      {301, HttpMethod::Post, "https://a.test/x", HttpMethod::Get, false, without_content},
      {302, HttpMethod::Post, "https://a.test/x", HttpMethod::Get, false, without_content},
      {302, HttpMethod::Put, "https://a.test/x", HttpMethod::Put, true, sent},
      {303, HttpMethod::Put, "https://a.test/x", HttpMethod::Get, false, without_content},
      {303, HttpMethod::Get, "https://a.test/x", HttpMethod::Get, false, without_content},
      {307, HttpMethod::Post, "https://a.test/x", HttpMethod::Post, true, sent},
      {308, HttpMethod::Put, "https://a.test/x", HttpMethod::Put, true, sent},
      // Another host or port: the credentials stay behind.
      {307, HttpMethod::Post, "https://b.test/x", HttpMethod::Post, true, only_content},
      {307, HttpMethod::Post, "https://a.test:8443/x", HttpMethod::Post, true, only_content},
      {303, HttpMethod::Post, "http://b.test/", HttpMethod::Get, false, accept_only},
      // The same port written out is the same origin for credentials.
      {308, HttpMethod::Get, "https://a.test:443/y", HttpMethod::Get, true, sent},
  };
  for (const auto& c : cases) {
    // A body is present whatever the method, even for GET, so body_kept shows the policy's
    // decision and not a body that was missing from the start.
    const HttpHop from{address("https://a.test/start"), c.method, sent, "payload"};
    auto next = follow_redirect(from, c.status, address(c.to));
    ASSERT_TRUE(next) << c.status << " " << c.to;
    EXPECT_EQ(next.value().address.url, address(c.to).url);
    EXPECT_EQ(next.value().method, c.next) << c.status << " " << c.to;
    EXPECT_EQ(next.value().body.has_value(), c.body_kept) << c.status << " " << c.to;
    EXPECT_EQ(next.value().headers, c.headers) << c.status << " " << c.to;
  }

  // The target parses but is not a web address, so the policy returns an error instead of a next
  // hop.
  const HttpHop from{address("https://a.test/"), HttpMethod::Get, {}, std::nullopt};
  auto refused = follow_redirect(from, 302, address("ftp://a.test/file"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "unsupported redirect address");
}

}  // namespace
// The stall limit as its failure names it: whole seconds in seconds, anything else in ms.
TEST(HttpClient, StallFailuresNameTheLimit) {
  // 2000 and 60'000 divide evenly by 1000 and are printed as 2 s and 60 s; 1500 and 500 do not and
  // stay in ms. The stage selects the words before the address.
  const struct {
    HttpFailure stage;
    long long limit_ms;
    const char* text;
  } cases[] = {
      {HttpFailure::Send, 2000, "error sending request for url (http://a/): no data received for 2 s"},
      {HttpFailure::Body, 60'000, "request or response body error for url (http://a/): no data received for 60 s"},
      {HttpFailure::Send, 1500, "error sending request for url (http://a/): no data received for 1500 ms"},
      {HttpFailure::Body, 500, "request or response body error for url (http://a/): no data received for 500 ms"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(stalled_error(c.stage, "http://a/", std::chrono::milliseconds(c.limit_ms)).message, c.text);
}

TEST(HttpClient, StatusLines) {
  // The code must be exactly three digits from 100 to 999, set off by one space and followed by a
  // space or the end of the line. So 099, 1000 and a tab after the code fail, and the twenty-digit
  // number must be refused rather than wrap around to some valid status.
  const std::pair<std::string_view, std::optional<uint16_t>> cases[] = {
      {"HTTP/1.1 200 OK", 200},       {"HTTP/2 404", 404},
      {"HTTP/2 204 ", 204},           {"HTTP/1.0 999 Any reason at all", 999},
      {"HTTP/1.1 100 Continue", 100}, {"HTTP/1.1 099 Low", std::nullopt},
      {"HTTP/1.1 1000", std::nullopt}, {"HTTP/1.1 20", std::nullopt},
      {"HTTP/1.1 2x0 OK", std::nullopt}, {"HTTP/1.1 200\tOK", std::nullopt},
      {"HTTP/1.1  200 OK", std::nullopt}, {"HTTP/ 200 OK", std::nullopt},
      {"HTTP/1.1", std::nullopt},     {"ICY 200 OK", std::nullopt},
      {"HTTP/1.1 -20 OK", std::nullopt}, {"HTTP/1.1 99999999999999999999", std::nullopt},
  };
  for (const auto& [line, status] : cases) EXPECT_EQ(parse_status_line(line), status) << line;
}

// A name entry covers the host itself and its subdomains, with or without a leading dot. The match
// must begin at a label boundary: live.radio.example matches radio.example, notradio.example does
// not. Case and a final dot in the host are ignored.
TEST(HttpClient, HostsThatBypassTheProxy) {
  struct Case {
    const char* host;
    const char* no_proxy;
    bool bypassed;
  };
  const Case cases[] = {
      {"radio.example", "*", true},
      {"radio.example", "radio.example", true},
      {"RADIO.example.", "radio.EXAMPLE", true},
      {"live.radio.example", "radio.example", true},
      {"live.radio.example", ".radio.example", true},
      {"radio.example", ".radio.example", true},
      {"notradio.example", "radio.example", false},
      {"radio.example.org", "radio.example", false},
      {"radio.example", "other.example, radio.example", true},
      {"radio.example", "other.example radio.example", true},
      {"radio.example", "", false},
      {"radio.example", ",,", false},
      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.3", "10.0.0.0/8", true},
      {"11.1.2.3", "10.0.0.0/8", false},
      {"10.1.2.3", "10.1.2.3/33", false},
      {"10.1.2.3", "10", false},
      {"[::1]", "::1", true},
      {"[fd00::5]", "fd00::/8", true},
      {"[fe80::5]", "fd00::/8", false},
      {"[::1]", "127.0.0.1", false},
      {"127.0.0.1", "localhost", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bypasses_proxy(c.host, c.no_proxy), c.bypassed) << c.host << " / " << c.no_proxy;
}

}  // namespace tunora
