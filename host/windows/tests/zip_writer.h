// ZIP archives written byte by byte for the extraction tests: well-formed ones, and hostile
// ones whose fields lie (sizes, checksums, flags, methods) where each test says.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tunora::test {

// One entry: deflated with a UTF-8 name unless told otherwise.
struct ZipEntry {
  ZipEntry(std::string name, std::string content) : name(std::move(name)), content(std::move(content)) {}
  ZipEntry& stored() { deflate = false; return *this; }
  ZipEntry& with_flags(uint16_t value) { flags = value; return *this; }
  ZipEntry& with_method(uint16_t value) { method = value; return *this; }        // instead of the real one
  ZipEntry& declaring_size(uint32_t value) { declared_size = value; return *this; }  // instead of the real size
  ZipEntry& with_crc(uint32_t value) { crc = value; return *this; }               // instead of the real checksum

  std::string name;
  std::string content;
  bool deflate = true;
  uint16_t flags = 0x0800;   // the name is UTF-8
  std::optional<uint16_t> method;
  std::optional<uint32_t> declared_size;
  std::optional<uint32_t> crc;
};

inline void put16(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8 & 0xFF));
}
inline void put32(std::string& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

inline std::string raw_deflate(const std::string& content) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline std::string make_zip(const std::vector<ZipEntry>& entries) {
  std::string local, central;
  for (const ZipEntry& e : entries) {
    const std::string data = e.deflate ? raw_deflate(e.content) : e.content;
    const uint16_t method = e.method.value_or(e.deflate ? 8 : 0);
    const uint32_t crc = e.crc.value_or(
        crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), static_cast<uInt>(e.content.size())));
    const uint32_t size = e.declared_size.value_or(static_cast<uint32_t>(e.content.size()));
    const auto common = [&](std::string& out) {
      put16(out, 20);  // version needed
      put16(out, e.flags);
      put16(out, method);
      put32(out, 0);  // time and date
      put32(out, crc);
      put32(out, static_cast<uint32_t>(data.size()));
      put32(out, size);
      put16(out, static_cast<uint32_t>(e.name.size()));
      put16(out, 0);  // extra field
    };
    const uint32_t offset = static_cast<uint32_t>(local.size());
    put32(local, 0x04034b50);
    common(local);
    local += e.name + data;

    put32(central, 0x02014b50);
    put16(central, 20);  // made by
    common(central);
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, 0);  // external attributes
    put32(central, offset);
    central += e.name;
  }
  std::string out = local + central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(entries.size()));
  put16(out, static_cast<uint32_t>(entries.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, static_cast<uint32_t>(local.size()));
  put16(out, 0);
  return out;
}

}  // namespace tunora::test
