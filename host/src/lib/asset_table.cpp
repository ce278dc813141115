/*
 * Answers a request path with a decompressed file from a read-only table. serve_asset has
 * resolve_asset choose the entry, unpacks its Brotli bytes into a new string and derives the
 * content type from the entry's key. Decompression runs again on each request, as no result is
 * kept.
 */
#include "lib/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace tunora {

// A linear scan with exact, case-sensitive comparison; the first of duplicate keys wins. The
// pointer leads into the array behind the span, so it stays valid after this AssetTable is gone.
const AssetEntry* AssetTable::find(std::string_view key) const {
  for (const auto& entry : entries_)
    if (key == entry.key) return &entry;
  return nullptr;
}

// Decodes in one pass, so "%2541" becomes "%41" and no further. A "%" without two hexadecimal
// digits after it is copied as it stands.
std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // With the loop's own increment this moves past all three characters of the escape.
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

const AssetEntry* resolve_asset(const AssetTable& table, std::string_view request_path) {
  std::string_view path = request_path;
  // Done before decoding, so a final "%2F" isn't removed as a trailing slash.
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  // The first character is dropped as the leading slash, whatever it is. Both "/" and an empty
  // path arrive here empty and take the index name.
  std::string name = decoded.empty() ? std::string("index.html") : decoded.substr(1);

  // The order sets precedence: "/about" tries "/about", "/about.html" and "/about/index.html",
  // then falls back to "/index.html", so an unknown path gets the index page rather than an error.
  const std::array<std::string, 4> candidates = {
      "/" + name, "/" + name + ".html", "/" + name + "/index.html", std::string("/index.html")};
  for (const auto& key : candidates)
    if (const AssetEntry* entry = table.find(key)) return entry;
  return nullptr;
}

// Suffixes are compared with their case, and an unlisted one gives the generic binary type.
std::string content_type_for(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},  {".mjs", "text/javascript"},
      {".css", "text/css"},          {".svg", "image/svg+xml"},   {".png", "image/png"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},     {".gif", "image/gif"},
      {".webp", "image/webp"},       {".ico", "image/x-icon"},    {".json", "application/json"},
      {".woff2", "font/woff2"},      {".woff", "font/woff"},      {".txt", "text/plain"},
  };
  for (const auto& [suffix, type] : kTypes)
    if (key.size() >= suffix.size() && key.substr(key.size() - suffix.size()) == suffix)
      return std::string(type);
  return "application/octet-stream";
}

Result<std::string> brotli_decompress(const unsigned char* data, size_t size, size_t plain_size) {
  std::string out(plain_size, '\0');
  // Goes in as the room in `out` and comes back as the number of bytes written. Data that needs
  // more room fails in the decoder; data that ends short is caught by comparing the two sizes.
  size_t decoded = plain_size;
  const auto status = BrotliDecoderDecompress(size, data, &decoded,
                                              reinterpret_cast<uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != plain_size)
    return fail("corrupt page file in the asset table");
  return out;
}

Result<AssetResponse> serve_asset(const AssetTable& table, std::string_view request_path) {
  const AssetEntry* entry = resolve_asset(table, request_path);
  if (!entry) return fail("page file not found: " + std::string(request_path));
  auto body = brotli_decompress(entry->data, entry->size, entry->plain_size);
  if (!body) return Error{body.error()};
  // The type follows the entry found, not the request: "/about" answered by "/about.html" is
  // text/html.
  return AssetResponse{entry->key, content_type_for(entry->key), std::move(body).value()};
}

}  // namespace tunora
