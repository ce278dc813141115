// Request paths of the app's own scheme, answered from a small asset table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/asset_table.h"
#include "packed_asset.h"

namespace tunora {
namespace {

using testing::Packed;
using testing::pack;

// Packs a handful of files at run time and builds table entries that point into them. Tests rely
// on the order of the files: index 0 is the entry document and index 2 the stylesheet.
class AssetTableTest : public ::testing::Test {
 protected:
  AssetTableTest()
      : files_{pack("/index.html", "<!doctype html><div id=\"root\"></div>"),
               pack("/assets/core-DxBnVPgq.js", "export const core = 1;"),
               pack("/assets/index-D22eL5yL.css", "body{}"),
               pack("/about.html", "about page"),
               pack("/docs/index.html", "docs index")} {
    // Entries hold raw pointers into the strings of files_, so that vector must not grow or change
    // once this loop has run. The last two numbers are the compressed size and the plain size.
    for (const auto& f : files_)
      entries_.push_back({f.key.c_str(), reinterpret_cast<const unsigned char*>(f.packed.data()),
                          f.packed.size(), f.plain.size()});
  }
  AssetTable table() const { return AssetTable(entries_); }

  std::vector<Packed> files_;
  std::vector<AssetEntry> entries_;
};

TEST_F(AssetTableTest, ResolvesPathsByTheFallbackChain) {
  // "/about" has no entry of its own and is found as "/about.html"; "/docs" is found as
  // "/docs/index.html"; "/assets" matches neither way and ends at the entry document. In
  // "core%2DDxBnVPgq.js" the escape is just %2D, a hyphen, and the second D belongs to the name.
  const struct {
    const char* request;
    const char* key;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index.html/", "/index.html"},
      {"/assets/core%2DDxBnVPgq.js", "/assets/core-DxBnVPgq.js"},
      {"/assets/core-DxBnVPgq.js", "/assets/core-DxBnVPgq.js"},
      {"/tunora.svg", "/index.html"},          // a file the build does not produce
      {"/assets", "/index.html"},              // neither .html nor /index.html exists
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/%", "/index.html"},                   // a stray percent sign stays literal
  };
  const AssetTable assets = table();
  for (const auto& c : cases) {
    const AssetEntry* entry = resolve_asset(assets, c.request);
    // Stops before the null entry would be dereferenced below.
    ASSERT_NE(entry, nullptr) << c.request;
    EXPECT_STREQ(entry->key, c.key) << "request " << c.request;
  }
}

TEST_F(AssetTableTest, ServesDecompressedBytesWithContentType) {
  const AssetTable assets = table();
  auto page = serve_asset(assets, "/");
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(page.value().body, files_[0].plain);
  EXPECT_EQ(page.value().content_type, "text/html");

  auto script = serve_asset(assets, "/assets/core%2DDxBnVPgq.js");
  ASSERT_TRUE(script.ok());
  EXPECT_EQ(script.value().body, "export const core = 1;");
  // The type follows the entry that was found, not the path asked for, as the missing icon below
  // shows by coming back as text/html despite its .svg ending.
  EXPECT_EQ(script.value().content_type, "text/javascript");

  // A missing icon is answered with the entry document's bytes, as HTML.
  auto icon = serve_asset(assets, "/tunora.svg");
  ASSERT_TRUE(icon.ok());
  EXPECT_EQ(icon.value().body, files_[0].plain);
  EXPECT_EQ(icon.value().content_type, "text/html");
}

TEST_F(AssetTableTest, FailsWithoutAnEntryDocument) {
  // With the stylesheet alone in the table, the chain has no "/index.html" to end at, so the
  // lookup gives null and serving reports an error.
  std::vector<AssetEntry> only_css = {entries_[2]};
  const AssetTable assets(only_css);
  EXPECT_EQ(resolve_asset(assets, "/missing"), nullptr);
  EXPECT_FALSE(serve_asset(assets, "/missing").ok());
}

TEST(ContentType, ByExtension) {
  EXPECT_EQ(content_type_for("/a.html"), "text/html");
  EXPECT_EQ(content_type_for("/a.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/a.css"), "text/css");
  EXPECT_EQ(content_type_for("/a.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/a.png"), "image/png");
  EXPECT_EQ(content_type_for("/a.json"), "application/json");
  // An extension without a type of its own gets the generic binary type.
  EXPECT_EQ(content_type_for("/a.bin"), "application/octet-stream");
}

TEST(Brotli, CorruptDataIsAnError) {
  const unsigned char junk[] = {1, 2, 3, 4, 5};
  // Bytes that are no Brotli stream must give an error result, not an empty or partial body.
  EXPECT_FALSE(brotli_decompress(junk, sizeof junk, 10).ok());
}

}  // namespace
}  // namespace tunora
