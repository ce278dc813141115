// The updater's requests on the wire: the check and the download against a local HTTPS server
// with a test certificate authority, their header fields, https on every hop, status errors, size
// cap and time limits.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "lib/test_http_server.h"
#include "lib/updater/download.h"
#include "lib/updater/installer_kind.h"
#include "lib/updater/transport.h"

namespace tunora::updater {
namespace {

using namespace std::chrono_literals;
using testing::Connection;
using testing::HttpRequest;
using testing::ScopedEnv;
using testing::TestServer;

// Base for the cases that need a live server. It holds no state: a case builds its own TestServer
// and client settings, with tls() giving the server its certificate and trusting() giving the
// client the authority file that makes it accept that certificate.
class UpdateTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so the cases need no TLS
    // check of their own.
    if (!testing::kTlsAvailable) GTEST_SKIP() << "built without OpenSSL's headers (libssl-dev)";
    // The client stops some downloads half-way; the TLS server's writes to the closed
    // connection must fail instead of ending the test process.
    std::signal(SIGPIPE, SIG_IGN);
  }
  static TestServer::Tls tls() {
    const auto& pki = testing::make_test_pki();
    return {pki.server_cert, pki.server_key};
  }
  // Takes the settings by value and changes nothing but the authority file, so one helper serves
  // both the check's and the download's settings and their other limits stay in force.
  static HttpClientSettings trusting(HttpClientSettings client) {
    client.ca_file = testing::make_test_pki().ca_file;
    return client;
  }
};

// The version carries a "v" and the one platform key is the general "linux-x86_64", so the check
// test also shows that the prefix is dropped and that the second target key is used when the first
// has no entry.
constexpr const char* kManifest =
    R"({"version":"v1.0.1","notes":"n","pub_date":"2026-12-16T08:00:00Z",
        "platforms":{"linux-x86_64":{"url":"https://127.0.0.1/p.deb","signature":"c2ln"}}})";

TEST_F(UpdateTransport, TheCheckAsksEachEndpointWithItsFieldsOverVerifiedTls) {
  TestServer server(
      [](const HttpRequest& r, Connection& c) {
        // 204 and 404 stand for the two ways an endpoint can have no manifest: the first ends the
        // check, the second sends it on to the next endpoint.
        if (r.target == "/none") return c.respond(204, "");
        if (r.target == "/gone") return c.respond(404, "");
        c.respond(200, kManifest, {{"Content-Type", "application/json"}});
      },
      tls());
  // One Fetch serves the three checks below, the one against the rogue server included, so the
  // trusted authority is the same throughout.
  const Fetch fetch = make_fetch(trusting(check_client_settings()));
  const SemVer current = parse_semver("1.0.0").value();
  const std::vector<std::string> keys = {"linux-x86_64-deb", "linux-x86_64"};

  // The second endpoint would offer 1.0.1, so a successful but empty result shows that the 204
  // settled the matter. "No update" is a value here, not an error.
  auto none = check_for_update({{server.url("/none"), server.url("/latest.json")}, ""}, current, keys, fetch);
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none.value());

  // The 404 of the first endpoint must not surface as an error as long as a later one answers with
  // a manifest.
  auto found = check_for_update({{server.url("/gone"), server.url("/latest.json")}, ""}, current, keys, fetch);
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found.value());
  EXPECT_EQ(found.value()->version, "1.0.1");
  EXPECT_EQ(found.value()->package.url, "https://127.0.0.1/p.deb");

  // Looks at each recorded request, so the fields are checked on the refused endpoint as well as
  // on the one that answered.
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("User-Agent"), "tunora-updater/1.0");
  }
  // One request for the check that ended at 204, two for the check that went from 404 to the
  // manifest: 1 + 2 = 3. A fourth would mean that the 204 did not stop the first check.
  EXPECT_EQ(server.requests().size(), 3u);

  // A server outside the trusted roots is an error the check hands on.
  const auto& pki = testing::make_test_pki();
  // This server would answer with a good manifest, so its certificate is the one thing that can
  // make the check fail.
  TestServer rogue([](const HttpRequest&, Connection& c) { c.respond(200, kManifest); },
                   TestServer::Tls{pki.rogue_cert, pki.rogue_key});
  auto refused = check_for_update({{rogue.url("/latest.json")}, ""}, current, keys, fetch);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "error sending request for url (" + rogue.url("/latest.json") + ")");
}

TEST_F(UpdateTransport, SslCertFileReplacesTheSystemTrustStore) {
  TestServer server([](const HttpRequest&, Connection& c) { c.respond(204, ""); }, tls());
  // The settings do not go through trusting(), so whether the test certificate is accepted depends
  // on the environment variable alone.
  const Fetch fetch = make_fetch(check_client_settings());
  {
    // The inner block ends this override before the next one of the same variable begins.
    ScopedEnv unset("SSL_CERT_FILE", nullptr);
    EXPECT_FALSE(fetch(server.url("/"), "application/json"));
  }
  // The Fetch was made before this variable was set, yet the next call must succeed: the variable
  // has to take effect at request time and not when make_fetch runs.
  ScopedEnv trust("SSL_CERT_FILE", testing::make_test_pki().ca_file.c_str());
  auto answered = fetch(server.url("/"), "application/json");
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(answered.value().status, 204);
  EXPECT_EQ(answered.value().reason, "No Content");
}

TEST_F(UpdateTransport, TheDownloadKeepsTheWholePackage) {
  // A TLS record carries at most 16,384 bytes, so 200,000 bytes need at least 13 of them and the
  // client has to join several reads. The string is declared before the server because the handler
  // refers to it.
  const std::string package(200'000, 'p');
  TestServer server(
      [&](const HttpRequest& r, Connection& c) {
        if (r.target == "/chunked") {
          // Written out by hand to get chunked framing: a chunk of 3 bytes, one of 2, then the
          // empty chunk that ends the body. The client must return "abc" + "de" without the sizes.
          c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                 "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
          return;
        }
        c.respond(200, package, {{"Content-Type", "application/octet-stream"}});
      },
      tls());
  auto body = download_package(server.url("/p.deb"), trusting(download_client_settings()));
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(body.value(), package);
  // Index 0 is the package request; the chunked one has not been sent yet.
  EXPECT_EQ(server.requests().at(0).header("Accept"), "application/octet-stream");
  EXPECT_EQ(server.requests().at(0).header("User-Agent"), "tunora-updater/1.0");

  // Without a Content-Length.
  auto chunked = download_package(server.url("/chunked"), trusting(download_client_settings()));
  ASSERT_TRUE(chunked) << chunked.error();
  EXPECT_EQ(chunked.value(), "abcde");
}

TEST_F(UpdateTransport, EveryHopOfTheCheckAndTheDownloadIsHttps) {
  // The same answers in clear and over TLS: a manifest, a package and redirects between them.
  const auto handler = [](const std::string& plain_base) {
    // Copies the base address, because the outer function's parameter is gone by the time a
    // request arrives.
    return [plain_base](const HttpRequest& r, Connection& c) {
      if (r.target == "/to-plain/latest.json") return c.respond(302, "", {{"Location", plain_base + "/latest.json"}});
      if (r.target == "/to-plain/p.deb") return c.respond(307, "", {{"Location", plain_base + "/p.deb"}});
      // A Location without scheme and host is resolved against the current address, so this
      // redirect stays on https. Together the four redirects cover 301, 302, 307 and 308.
      if (r.target == "/moved/latest.json") return c.respond(301, "", {{"Location", "/latest.json"}});
      if (r.target == "/moved/p.deb") return c.respond(308, "", {{"Location", "/p.deb"}});
      if (r.target == "/latest.json") return c.respond(200, kManifest);
      c.respond(200, "package");
    };
  };
  // The plain server has to exist first, since the secure one's redirects need its address. Its
  // own base can stay empty because no request may reach it.
  TestServer plain(handler(""));
  TestServer secure(handler(plain.url("")), tls());
  const struct {
    const char* name;
    // Ends in "X", a placeholder that is replaced by the manifest's or the package's file name, so
    // one row covers both clients.
    std::string url;
    std::string error;  // "" when it arrives
  } cases[] = {
      {"https throughout", secure.url("/X"), ""},
      {"redirect from https to https", secure.url("/moved/X"), ""},
      {"redirect from https to http", secure.url("/to-plain/X"),
       "error following redirect for url (" + secure.url("/to-plain/X") + "): redirect to an address that is not https"},
      {"plain http", plain.url("/X"), "builder error for url (" + plain.url("/X") + "): the address is not https"},
  };
  const Fetch fetch = make_fetch(trusting(check_client_settings()));
  // Replaces the last "X", in an address or in an expected error text: ".../moved/X" becomes
  // ".../moved/p.deb". The error texts hold a single capital X, the one from the address.
  const auto at = [](std::string url, const char* file) { return url.replace(url.rfind('X'), 1, file); };
  for (const auto& c : cases) {
    auto manifest = fetch(at(c.url, "latest.json"), "application/json");
    auto package = download_package(at(c.url, "p.deb"), trusting(download_client_settings()));
    if (c.error.empty()) {
      ASSERT_TRUE(manifest) << c.name << ": " << manifest.error();
      EXPECT_EQ(manifest.value().body, kManifest) << c.name;
      ASSERT_TRUE(package) << c.name << ": " << package.error();
      EXPECT_EQ(package.value(), "package") << c.name;
    } else {
      ASSERT_FALSE(manifest) << c.name;
      EXPECT_EQ(manifest.error(), at(c.error, "latest.json")) << c.name;
      ASSERT_FALSE(package) << c.name;
      EXPECT_EQ(package.error(), at(c.error, "p.deb")) << c.name;
    }
  }
  EXPECT_TRUE(plain.requests().empty());  // nothing ever went out in clear
}

// A release build's updater reaches public addresses only, like every client of the program.
TEST_F(UpdateTransport, TheCheckAndTheDownloadKeepToTheAddressRule) {
  // The server is trusted and would answer, so the address is the only ground for refusal.
  TestServer server([](const HttpRequest&, Connection& c) { c.respond(200, kManifest); }, tls());
  HttpClientSettings check = trusting(check_client_settings());
  HttpClientSettings download = trusting(download_client_settings());
  // Both factories must start from the program's policy; the test then sets the stricter one by
  // hand, because this build's policy lets the other cases reach a local server.
  EXPECT_EQ(check.addresses, program_address_policy());
  EXPECT_EQ(download.addresses, program_address_policy());
  check.addresses = download.addresses = AddressPolicy::PublicOnly;
  auto manifest = make_fetch(check)(server.url("/latest.json"), "application/json");
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error(),
            "error sending request for url (" + server.url("/latest.json") + "): the address is not public");
  auto package = download_package(server.url("/p.deb"), download);
  ASSERT_FALSE(package);
  EXPECT_EQ(package.error(), "error sending request for url (" + server.url("/p.deb") + "): the address is not public");
  // Counts connections and not requests: the address has to be refused before a connection is
  // opened, not merely before something is sent.
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(UpdateTransport, TheDownloadFailsWithClearTexts) {
  TestServer server(
      [](const HttpRequest& r, Connection& c) {
        if (r.target == "/missing") return c.respond(404, "not here");
        if (r.target == "/huge") {
          // Announces 300,000,000 bytes, above the cap of 256 MiB (268,435,456), but sends three.
          // The expected text names the cap and not the stall, so the announced length must be
          // enough to refuse the package.
          c.send("HTTP/1.1 200 OK\r\nContent-Length: 300000000\r\n\r\nabc");
          // Keeps the connection open so that the client's own limit ends the download and not a
          // close by the server.
          c.wait_for_stop(60s);
          return;
        }
        // Does not return: after 3 of the 10 announced bytes it falls through to the wait below.
        // "/silent" reaches that wait without having sent anything.
        if (r.target == "/stall") c.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
        c.wait_for_stop(60s);
      },
      tls());
  HttpClientSettings quick = trusting(download_client_settings());
  // Keeps the two time-out cases short. The value appears in their error texts, so the two have to
  // change together.
  quick.stall_timeout = 500ms;
  struct Case {
    const char* path;
    std::string error;
  };
  // "/stall" and "/silent" run into the same limit but differ in text: once the header has arrived
  // it is a body error, before that an error in sending the request.
  const std::vector<Case> cases = {
      {"/missing", "Download request failed with status: 404 Not Found"},
      {"/huge", "the update package is larger than 256 MiB"},
      {"/stall", "request or response body error for url (" + server.url("/stall") + "): no data received for 500 ms"},
      {"/silent", "error sending request for url (" + server.url("/silent") + "): no data received for 500 ms"},
  };
  for (const auto& c : cases) {
    auto body = download_package(server.url(c.path), quick);
    ASSERT_FALSE(body) << c.path;
    EXPECT_EQ(body.error(), c.error);
  }
}

TEST(UpdateTargets, ThisBuildLooksForItsDebianPackageFirst) {
  // The order is part of the contract, as the check looks the keys up in the manifest by
  // preference: the package-specific key first, the general one as fallback.
  EXPECT_EQ(current_target_keys(), (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
}

}  // namespace
}  // namespace tunora::updater
