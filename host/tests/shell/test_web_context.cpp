// The web context's folders and the names the backend takes from the configuration.
#include <gtest/gtest.h>

#include "shell/web_context.h"

namespace tunora::shell {
namespace {

using std::filesystem::path;

// The folder is the given one plus "webview"; a failure to find the given one is passed on with
// its text unchanged.
TEST(WebContext, OneFolderWebViewKeepsItsDataInTheLocalCacheFolder) {
  const auto folder = web_view_data_folder(path("C:/Users/u/AppData/Local/id"));
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder.value(), path("C:/Users/u/AppData/Local/id/webview"));
  const auto none = web_view_data_folder(fail("unknown path"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "unknown path");
}

TEST(WebContext, FoldersOfThePagesStorageAndCache) {
  struct Case {
    Result<path> data, cache;
    Result<WebViewFolders> expected;
  };
  const auto folders = [](path data, path cache) {
    return Result<WebViewFolders>(WebViewFolders{std::move(data), std::move(cache)});
  };
  // The last row has two different errors and settles which one is reported: that of the data
  // folder.
  const Case cases[] = {
      {path("/home/u/.local/share/id"), path("/home/u/.cache/id"),
       folders("/home/u/.local/share/id/webview", "/home/u/.cache/id")},
      // No cache folder of the user's: the cache stays beside the storage.
      {path("/home/u/.local/share/id"), fail("unknown path"),
       folders("/home/u/.local/share/id/webview", "/home/u/.local/share/id/webview-cache")},
      // No data folder: nothing to build the page's storage in, whatever the cache.
      {fail("unknown path"), path("/home/u/.cache/id"), fail("unknown path")},
      {fail("no base folder"), fail("unknown path"), fail("no base folder")},
  };
  for (const auto& c : cases) {
    const auto got = web_view_folders(c.data, c.cache);
    // Success or failure must agree before either side is opened, since the lines below read
    // error() or value() from both results.
    ASSERT_EQ(bool(got), bool(c.expected));
    if (!got) {
      EXPECT_EQ(got.error(), c.expected.error());
      continue;
    }
    EXPECT_EQ(got.value().data, c.expected.value().data);
    EXPECT_EQ(got.value().cache, c.expected.value().cache);
  }
}

TEST(WebContext, VersionNumbersOfTheConfiguredVersion) {
  // At most three numbers are read, and a suffix after the third is ignored. A part that is
  // missing or not a number counts as 0 without stopping the ones after it: "x.2.y" still gives
  // {0, 2, 0}.
  const std::pair<std::string_view, std::array<unsigned, 3>> cases[] = {
      {"1.0.0", {1, 0, 0}},
      {"2.13.407", {2, 13, 407}},
      {"1.2.3-rc.1+build.5", {1, 2, 3}},
      {"1.2", {1, 2, 0}},
      {"7", {7, 0, 0}},
      {"", {0, 0, 0}},
      {"x.2.y", {0, 2, 0}},
      {"1.2.3.4", {1, 2, 3}},
  };
  for (const auto& [version, numbers] : cases) EXPECT_EQ(version_numbers(version), numbers) << version;
}

TEST(WebContext, NamesComeFromTheConfiguration) {
  AppConfig config;
  config.product_name = "Wave Fold";
  // Asked before any window is configured: the answer is an empty name, not a failure.
  EXPECT_EQ(automation_window(config), "");
  // Two windows are needed to show that the order of the configuration decides, not just that some
  // label is returned.
  for (const char* label : {"first", "second"}) {
    WindowConfig window;
    window.label = label;
    config.windows.push_back(window);
  }
  EXPECT_EQ(automation_window(config), "first");
  // The product name goes into the text in lower case with its blank kept: "Wave Fold" becomes
  // "wave fold".
  EXPECT_EQ(startup_failure_prefix(config), "error while running wave fold application");
}

}  // namespace
}  // namespace tunora::shell
