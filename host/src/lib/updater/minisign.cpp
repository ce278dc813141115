/*
 * Checks that a downloaded package was signed by the holder of a given key, and that the signature
 * belongs to the file and release on offer. Key and signature arrive as base64 of whole text
 * files, whose inner lines are base64 again, so the parsers decode twice. verify_minisign runs the
 * cryptographic checks and returns the signed comment; check_release_binding is meant for that
 * returned comment, since it checks no signature itself.
 */
#include "lib/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <vector>

namespace tunora::updater {
namespace {

std::optional<std::string> decode_base64(std::string_view text) {
  // Base64 decodes to fewer bytes than it has characters, so a buffer of the text's size is
  // enough; it is cut to the real length afterwards.
  std::string out(text.size(), '\0');
  size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium can report success after stopping early at a foreign
  // character. Comparing `end` with the end of the text is what rejects trailing junk. Line breaks
  // are skipped.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        "\r\n", &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// Splits a minisign file into lines, accepting "\n" or "\r\n" endings.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final newline adds no empty line: "a\nb\n" gives two lines. The views point into `text`,
  // which must outlive them.
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string hex_id(const std::array<unsigned char, 8>& id) {
  // minisign shows the key id as the little-endian number it stores.
  std::string out;
  char buf[3];
  // Walks from the last byte to the first: stored bytes 01 02 03 04 05 06 07 08 are shown as
  // 0807060504030201.
  for (size_t i = id.size(); i-- > 0;) {
    std::snprintf(buf, sizeof buf, "%02X", id[i]);
    out += buf;
  }
  return out;
}

bool sodium_ready() {
  // sodium_init answers 0 the first time and 1 when already done, so only a negative value is a
  // failure. The static runs it once, even with several threads.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

std::optional<std::string_view> trusted_field(std::string_view comment, std::string_view name) {
  for (;;) {
    const size_t tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    // The colon must follow the name directly, so a field "filename:x" does not match "file". An
    // empty value, as in "file:", is found and returned as empty text.
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':')
      return field.substr(name.size() + 1);
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

std::optional<std::string_view> signed_file_name(std::string_view comment) {
  return trusted_field(comment, "file");
}

Result<void> check_release_binding(std::string_view comment, std::string_view offered_version,
                                   std::int64_t build_time) {
  const auto without_v = [](std::string_view version) {
    while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
    return version;
  };
  // A version field settles the matter alone; the timestamp is not looked at then. The comparison
  // is by text, so "v1.2.0" matches "1.2.0" but "1.2.0+a" does not, although compare_semver ranks
  // those two equal.
  if (const auto version = trusted_field(comment, "version")) {
    if (without_v(*version) == without_v(offered_version)) return {};
    return fail("the signature is for version " + std::string(*version) + ", not " +
                std::string(without_v(offered_version)));
  }
  const auto stamp = trusted_field(comment, "timestamp");
  std::int64_t signed_at = 0;
  // The number must fill the whole field: "12x" stops the conversion before the end and is
  // refused.
  if (!stamp || stamp->empty() ||
      std::from_chars(stamp->data(), stamp->data() + stamp->size(), signed_at).ptr != stamp->data() + stamp->size())
    return fail("the signature names neither a version nor a timestamp");
  // A signature made in the same second as the build is accepted.
  if (signed_at < build_time)
    return fail("the signature names no version and was made before this build (timestamp " +
                std::to_string(signed_at) + ", build " + std::to_string(build_time) + ")");
  return {};
}

Result<MinisignPublicKey> parse_public_key(std::string_view base64_file) {
  const auto file = decode_base64(base64_file);
  if (!file) return fail("the updater public key is not valid base64");
  const auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted))
    return fail("the updater public key is not a minisign public key");
  const auto key = decode_base64(lines[1]);
  // 42 bytes are a 2-byte algorithm mark, the 8-byte key id and the 32-byte key, which explains
  // the offsets 2 and 10 below.
  if (!key || key->size() != 42 || key->compare(0, 2, "Ed") != 0)
    return fail("the updater public key is not a minisign Ed25519 public key");
  MinisignPublicKey out;
  std::copy_n(key->begin() + 2, 8, out.key_id.begin());
  std::copy_n(key->begin() + 10, 32, out.key.begin());
  return out;
}

Result<MinisignSignature> parse_signature(std::string_view base64_file) {
  const auto file = decode_base64(base64_file);
  if (!file) return fail("the signature is not valid base64");
  const auto lines = lines_of(*file);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail("the signature is not a minisign signature file");
  const auto sig = decode_base64(lines[1]);
  // 74 bytes are the 2-byte mark, the 8-byte key id and the 64-byte signature.
  if (!sig || sig->size() != 74) return fail("the signature line of the signature file is malformed");
  MinisignSignature out;
  if (sig->compare(0, 2, "ED") == 0) out.prehashed = true;
  else if (sig->compare(0, 2, "Ed") != 0) return fail("the signature uses an unsupported algorithm");
  std::copy_n(sig->begin() + 2, 8, out.key_id.begin());
  std::copy_n(sig->begin() + 10, 64, out.signature.begin());
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  const auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return fail("the global signature of the signature file is malformed");
  std::copy_n(global->begin(), 64, out.global_signature.begin());
  return out;
}

Result<std::string> verify_minisign(std::string_view pubkey_base64, std::string_view signature_base64,
                                    std::string_view data, std::string_view file_name) {
  if (!sodium_ready()) return fail("the signature library could not be initialised");
  auto key = parse_public_key(pubkey_base64);
  if (!key) return fail(key.error());
  auto sig = parse_signature(signature_base64);
  if (!sig) return fail(sig.error());
  const MinisignPublicKey& k = key.value();
  const MinisignSignature& s = sig.value();
  // Compared first so that a package signed with another key gets its own message instead of a
  // plain mismatch. The id is only a label and proves nothing by itself.
  if (s.key_id != k.key_id)
    return fail("the package was signed with a different key (key id " + hex_id(s.key_id) + ", expected " +
                hex_id(k.key_id) + ")");

  // Declared outside the branch because `message` may point into it until the verification below.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest;
  const unsigned char* message = reinterpret_cast<const unsigned char*>(data.data());
  unsigned long long message_length = data.size();
  if (s.prehashed) {
    crypto_generichash(digest.data(), digest.size(), message, data.size(), nullptr, 0);
    message = digest.data();
    message_length = digest.size();
  }
  if (crypto_sign_verify_detached(s.signature.data(), message, message_length, k.key.data()) != 0)
    return fail("the package signature does not match its content");

  // The second signature covers the 64 raw signature bytes followed by the comment, so a comment
  // cannot be swapped onto another signature. The explicit length keeps zero bytes in the
  // signature.
  std::string global(reinterpret_cast<const char*>(s.signature.data()), s.signature.size());
  global += s.trusted_comment;
  if (crypto_sign_verify_detached(s.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), k.key.data()) != 0)
    return fail("the trusted comment of the signature does not verify");
  // Checked once the comment is known to be the signer's own.
  if (const auto named = signed_file_name(s.trusted_comment); named && *named != file_name)
    return fail("the signature is for the file \"" + std::string(*named) + "\", not \"" + std::string(file_name) + "\"");
  return s.trusted_comment;
}

}  // namespace tunora::updater
