// Fuzz target: a request address of the app's own scheme, through the path it names to the
// asset table's answer. Every answer is an entry of the table, served whole.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lib/asset_table.h"
#include "packed_asset.h"
#include "shell/origin.h"

namespace {

using tunora::testing::Packed;
using tunora::testing::pack;

struct Table {
  std::vector<Packed> files{pack("/index.html", "<!doctype html><div id=\"root\"></div>"),
                            pack("/assets/index-D22eL5yL.js", "export const core = 1;"),
                            pack("/assets/index-D22eL5yL.css", "body{}"),
                            pack("/about.html", "about page"),
                            pack("/docs/index.html", "docs index"),
                            pack("/a b/%41.html", "odd name")};
  std::vector<tunora::AssetEntry> entries;
  Table() {
    for (const auto& f : files)
      entries.push_back({f.key.c_str(), reinterpret_cast<const unsigned char*>(f.packed.data()),
                         f.packed.size(), f.plain.size()});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Table table;
  const tunora::AssetTable assets(table.entries);
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  (void)tunora::percent_decode(input);
  // The text as a path, and as what follows the origin in an address.
  std::vector<std::string> paths{std::string(input)};
  if (auto path = tunora::shell::request_path_of("tunora://localhost", "tunora://localhost" + std::string(input)))
    paths.push_back(*path);
  for (const auto& path : paths) {
    const tunora::AssetEntry* entry = tunora::resolve_asset(assets, path);
    if (!entry) std::abort();   // index.html is always there to fall back on
    bool known = false;
    for (const auto& e : table.entries) known |= &e == entry;
    if (!known) std::abort();
    auto served = tunora::serve_asset(assets, path);
    if (!served || served.value().key != entry->key || served.value().body.size() != entry->plain_size)
      std::abort();
    (void)tunora::content_type_for(path);
  }
  return 0;
}
