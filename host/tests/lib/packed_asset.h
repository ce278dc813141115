// Asset table entries made at run time: a file's bytes Brotli-compressed as the build's embed
// tool does, for tests and fuzz targets that need a table of their own.
#pragma once

#include <brotli/encode.h>

#include <cstdint>
#include <string>
#include <utility>

namespace tunora::testing {

struct Packed {
  std::string key, plain, packed;
};

inline Packed pack(std::string key, std::string plain) {
  size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
  std::string out(size, '\0');
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                        reinterpret_cast<const uint8_t*>(plain.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return {std::move(key), std::move(plain), std::move(out)};
}

}  // namespace tunora::testing
