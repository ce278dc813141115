// Fuzz target: the update manifest reader, checked against the JSON library's own parser: a
// well-formed text within the limits reads as the library reads it, deeper text is refused with
// its text, and the package chosen for any system is at an https address.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json_depth.h"
#include "lib/http_client.h"
#include "lib/updater/manifest.h"

namespace {

bool is_https(const std::string& url) {
  const auto address = tunora::parse_http_address(url);
  return address && address->scheme == "https";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tunora::updater;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto read = read_manifest_text(input);
  tunora::Json reference = tunora::Json::parse(input.begin(), input.end(), nullptr, false);
  if (reference.is_discarded()) {
    if (read) std::abort();
    return 0;
  }
  if (json_depth_of(input) > kMaxManifestDepth) {
    if (read || read.error() != "the updater response is nested deeper than 32 levels") std::abort();
    return 0;
  }
  auto expected = read_manifest(reference);
  if (read.ok() != expected.ok()) std::abort();
  if (!read) {
    if (read.error() != expected.error()) std::abort();
    return 0;
  }
  const Manifest& m = read.value();
  // The reader keeps a repeated name's last value, as the library does.
  const auto text = [](const tunora::Json& j) { return j.dump(-1, ' ', false, tunora::Json::error_handler_t::replace); };
  if (text(m.raw) != text(expected.value().raw)) std::abort();
  if (m.package && !is_https(m.package->url)) std::abort();
  // Another system's entry may name any address: only the package chosen for a system counts,
  // and a chosen package is always https.
  if (m.platforms)
    for (const auto& p : *m.platforms) {
      auto chosen = choose_package(m, {p.key});
      if (chosen && !is_https(chosen.value().url)) std::abort();
    }
  return 0;
}
