// The app's origin, the asset scheme's request paths and the last-window rule.
#include <gtest/gtest.h>

#include "shell/lifecycle.h"
#include "shell/origin.h"

namespace tunora::shell {
namespace {

TEST(Origin, VirtualHostOriginServesThePageOnPlainHttp) {
  const std::string origin = virtual_host_origin("tunora");
  EXPECT_EQ(origin, "http://tunora.localhost");
  EXPECT_EQ(url_pattern_of(origin), "http://tunora.localhost/*");
  EXPECT_EQ(request_path_of(origin, "http://tunora.localhost/assets/a.js?v=1"), "/assets/a.js");
  EXPECT_EQ(request_path_of(origin, "http://tunora.localhost.example.com/"), std::nullopt);
  EXPECT_EQ(request_path_of(origin, "https://tunora.localhost/"), std::nullopt);
  EXPECT_FALSE(is_app_uri(origin, "http://tunora.localhostx/"));
}

TEST(Origin, RequestPathsOfTheAppsOwnScheme) {
  const std::string origin = scheme_origin("tunora");
  EXPECT_EQ(origin, "tunora://localhost");
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"tunora://localhost", ""},
      {"tunora://localhost/", "/"},
      {"tunora://localhost/assets/a.js?v=1#top", "/assets/a.js"},
      {"tunora://localhost?x", ""},
      {"tunora://localhost/%2D", "/%2D"},        // decoding is the lookup's step
      {"tunora://localhostx/", std::nullopt},
      {"tunora://other/", std::nullopt},
      {"http://localhost/", std::nullopt},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(request_path_of(origin, uri), path) << uri;

  // The lookup puts the path it was handed into the body, so "path /x" for "/x?y" proves that the
  // query was cut before the lookup ran.
  AssetLookup echo = [](std::string_view path) -> Result<AssetAnswer> {
    return AssetAnswer{"text/plain", "path " + std::string(path)};
  };
  auto answer = answer_scheme_request(echo, origin, "tunora://localhost/x?y");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer.value().body, "path /x");
  // The echo lookup cannot fail, so this error has to come from the origin check in front of it.
  auto foreign = answer_scheme_request(echo, origin, "tunora://elsewhere/x");
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "unknown origin");
}

TEST(Origin, AppAddressesAndScriptPatterns) {
  EXPECT_TRUE(is_app_uri("tunora://localhost", "tunora://localhost"));
  EXPECT_TRUE(is_app_uri("tunora://localhost", "tunora://localhost/index.html"));
  EXPECT_FALSE(is_app_uri("tunora://localhost", "tunora://localhost.evil/"));
  // One character shorter than the origin: a prefix test made the wrong way round would accept it.
  EXPECT_FALSE(is_app_uri("tunora://localhost", "tunora://localhos"));
  EXPECT_EQ(dev_server_origin("http://127.0.0.1:5175/"), "http://127.0.0.1:5175");
  // The origin keeps its port, but the pattern made from it has none.
  EXPECT_EQ(url_pattern_of("http://127.0.0.1:5175"), "http://127.0.0.1/*");
  EXPECT_EQ(url_pattern_of("tunora://localhost"), "tunora://localhost/*");
}

// Each entry is a window's label and whether it is visible. Other windows count only while
// visible, so a hidden "other" does not keep the program running. A label that is not in the list
// is never the last window, even with nothing visible.
TEST(Lifecycle, TheProgramEndsWhenNoOtherWindowIsVisible) {
  const WindowState one[] = {{"main", false}};
  EXPECT_TRUE(is_last_window("main", one));
  const WindowState two[] = {{"main", false}, {"other", true}};
  EXPECT_FALSE(is_last_window("main", two));
  const WindowState hidden[] = {{"main", false}, {"other", false}};
  EXPECT_TRUE(is_last_window("main", hidden));
  EXPECT_FALSE(is_last_window("unknown", one));
}

}  // namespace
}  // namespace tunora::shell
