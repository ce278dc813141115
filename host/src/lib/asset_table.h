// The page's files compiled into the executable, and the rules by which a request path of the
// app's own scheme is answered from them. Thread-agnostic: the table is immutable.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tunora {

struct AssetEntry {
  const char* key;              // absolute URL path, e.g. "/index.html"
  const unsigned char* data;    // Brotli-compressed bytes
  size_t size;                  // compressed size
  size_t plain_size;            // size after decompression
};

// The table generated from the built page (defined in the generated assets.cpp).
std::span<const AssetEntry> embedded_assets();

class AssetTable {
 public:
  explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  const AssetEntry* find(std::string_view key) const;
  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
};

struct AssetResponse {
  std::string key;           // the table entry that answered
  std::string content_type;
  std::string body;          // decompressed bytes
};

// Maps a request path to a table entry: one trailing "/" removed, percent-decoded, an empty path
// taken as "index.html", then the path itself, PATH.html, PATH/index.html and index.html in turn.
// Returns nullptr when not even index.html is in the table.
const AssetEntry* resolve_asset(const AssetTable& table, std::string_view request_path);

// resolve_asset plus per-request Brotli decompression; the error text names what went wrong.
Result<AssetResponse> serve_asset(const AssetTable& table, std::string_view request_path);

std::string percent_decode(std::string_view text);
std::string content_type_for(std::string_view key);
Result<std::string> brotli_decompress(const unsigned char* data, size_t size, size_t plain_size);

}  // namespace tunora
