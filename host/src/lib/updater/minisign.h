// Verification of minisign signatures with Ed25519 (libsodium). Pure, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tunora::updater {

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, 32> key;
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": signs the BLAKE2b-512 digest of the data; "Ed": the data itself
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, 64> signature;
  std::string trusted_comment;                     // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature;  // over signature || trusted_comment
};

// `base64_file`: base64 of the two-line public-key file (comment line, key line).
Result<MinisignPublicKey> parse_public_key(std::string_view base64_file);

// `base64_file`: base64 of the four-line signature file. Text that is not base64 fails with
// "the signature is not valid base64".
Result<MinisignSignature> parse_signature(std::string_view base64_file);

// The field `name` ("file", "timestamp", "version") of a trusted comment in the signing tool's
// form, fields parted by tabs ("timestamp:1797551959<TAB>file:tunora_1.0.1_amd64.deb<TAB>hashed"):
// the text after "name:" of the first such field; nothing when the comment has none.
std::optional<std::string_view> trusted_field(std::string_view trusted_comment, std::string_view name);

// The `file:` field of a trusted comment; nothing when the comment has no such field.
std::optional<std::string_view> signed_file_name(std::string_view trusted_comment);

// Verifies `data`, downloaded as the file `file_name`, against the signature by the key: the key
// ids must match ("the package was signed with a different key (key id X, expected Y)"), the
// signature must hold over the data ("the package signature does not match its content") and the
// global signature over the signature and trusted comment ("the trusted comment of the signature
// does not verify"). A trusted comment that names a file must name `file_name` ("the signature is
// for the file \"A\", not \"B\""), so that a signature cannot be moved to another file; one
// without a `file:` field is accepted. Answers the verified trusted comment.
Result<std::string> verify_minisign(std::string_view pubkey_base64, std::string_view signature_base64,
                                    std::string_view data, std::string_view file_name);

// Whether a verified trusted comment lets its package be installed as `offered_version`, so that
// an older, genuinely signed package cannot be offered under a newer version number. A comment
// with a `version:` field must name exactly the offered version (leading "v"s aside): "the
// signature is for version A, not B". One without must carry a `timestamp:` (seconds since the
// epoch, as the signing tool writes it) not older than `build_time`, the running build's own:
// "the signature names no version and was made before this build (timestamp T, build B)", or
// "the signature names neither a version nor a timestamp".
Result<void> check_release_binding(std::string_view trusted_comment, std::string_view offered_version,
                                   std::int64_t build_time);

}  // namespace tunora::updater
