// Helpers of the updater tests: whole files, base64 as the updater settings and manifests carry
// it, and ZIP archives made by libzip.
#pragma once

#include <sodium.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tunora::updater::test_files {

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_all(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// The bytes of a ZIP archive holding `entries` (names ending in "/" are folders), made in
// `scratch` (an existing folder) and read back. No entries: an empty archive.
inline std::string make_zip(const std::filesystem::path& scratch,
                            const std::vector<std::pair<std::string, std::string>>& entries) {
  if (entries.empty()) return std::string("PK\x05\x06", 4) + std::string(18, '\0');  // libzip writes no file
  const std::filesystem::path path = scratch / "made.zip";
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(zip, nullptr);
  for (const auto& [name, content] : entries) {
    if (name.ends_with("/")) {
      EXPECT_GE(zip_dir_add(zip, name.c_str(), ZIP_FL_ENC_UTF_8), 0) << name;
      continue;
    }
    zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
    EXPECT_GE(zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << name;
  }
  EXPECT_EQ(zip_close(zip), 0);
  std::string bytes = read_all(path);
  std::filesystem::remove(path);
  return bytes;
}

}  // namespace tunora::updater::test_files
