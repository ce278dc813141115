/*
 * Keeps one textual id per folder, with the file on disk as the only state processes share. A call
 * first makes sure the folder exists, then looks for the file. Only when none is found does it
 * draw random bytes, format them and try to place a new file.
 */
#include "lib/installation_id.h"

#include <system_error>

#include "base/text.h"
#include "platform/platform.h"

namespace tunora {
namespace {

// The file holds a 36-character id; anything far larger is not ours to load.
constexpr size_t kMaxFileBytes = 64 * 1024;

Result<InstallationIdentity> read_identity(const std::filesystem::path& path) {
  auto content = platform::read_file(path, kMaxFileBytes);
  if (!content) return Error{content.error()};
  // White space in Unicode can take several bytes, so the encoding is checked before trimming.
  if (!is_valid_utf8(content.value())) return fail("stream did not contain valid UTF-8");
  return InstallationIdentity{std::string(trim_unicode_white_space(content.value())), false};
}

}  // namespace

std::string format_uuid_v4(std::array<unsigned char, 16> bytes) {
  // The high half of byte 6 becomes the version, 0xAB turning into 0x4B; the top two bits of byte
  // 8 become the variant, 0xFF turning into 0xBF.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  const std::string hex = to_hex(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

Result<InstallationIdentity> load_or_create_installation_id(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(platform::os_error_text(ec.value()));
  const std::filesystem::path path = dir / kInstallationIdFile;

  // Anything of that name, a link or a folder included, is read (and refused by read_file).
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return read_identity(path);

  std::array<unsigned char, 16> bytes;
  if (auto random = platform::random_bytes(bytes); !random) return Error{random.error()};
  const std::string id = format_uuid_v4(bytes);

  // A file may have appeared since the check above, so placing reports that case separately from
  // failure.
  auto placed = platform::create_file_no_replace(path, id);
  if (!placed) return Error{placed.error()};
  if (placed.value() == platform::Placed::Exists) return read_identity(path);  // another process won
  return InstallationIdentity{id, true};
}

Result<InstallationIdentity> get_installation_id(std::string_view identifier) {
  auto dir = platform::app_data_dir(identifier);
  if (!dir) return Error{dir.error()};
  return load_or_create_installation_id(dir.value());
}

}  // namespace tunora
