// Minisign verification against signatures and keys made by the real minisign tool.
#include <gtest/gtest.h>
#include <sodium.h>

#include <optional>

#include "lib/updater/minisign.h"
#include "minisign_fixtures.h"

namespace tunora::updater {
namespace {

using namespace fixtures;

// A decoding failure is recorded with EXPECT, so the calling test carries on but is marked as
// failed.
std::string from_base64(const std::string& text) {
  // Decoded bytes never outnumber the base64 characters, so the text's own length is enough room;
  // the resize below cuts the buffer to what was written.
  std::string out(text.size(), '\0');
  size_t length = 0;
  // With no end pointer passed, libsodium also fails on trailing characters it could not decode.
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                              nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  out.resize(length);
  return out;
}

std::string to_base64(const std::string& bytes) {
  // The encoded length counts a terminating NUL: three bytes need four characters and so five
  // places.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // Drops that NUL, which would otherwise become part of the string.
  out.resize(out.size() - 1);
  return out;
}

// The signature file with one line replaced.
std::string with_line(const char* signature, int index, const std::string& line) {
  std::string file = from_base64(signature);
  size_t start = 0;
  // Counts lines from zero: index 2 skips two newlines and lands on the trusted comment. The line
  // must exist, because a failed find plus one wraps to 0 and starts again at the top.
  for (int i = 0; i < index; ++i) start = file.find('\n', start) + 1;
  // The newline itself stays, so the lines after it keep their places.
  file.replace(start, file.find('\n', start) - start, line);
  return to_base64(file);
}

TEST(Minisign, ReadsTheKeyAndBothSignatureKinds) {
  EXPECT_EQ(std::string(kPublicKey).size(), 152u);
  auto key = parse_public_key(kPublicKey);
  ASSERT_TRUE(key) << key.error();
  auto prehashed = parse_signature(kPrehashedSignature);
  auto legacy = parse_signature(kLegacySignature);
  // Both results are checked before value() is used on either.
  ASSERT_TRUE(prehashed && legacy);
  EXPECT_TRUE(prehashed.value().prehashed);
  EXPECT_FALSE(legacy.value().prehashed);
  // The key id ties a signature to its key; a mismatch is what the "different key" errors below
  // report.
  EXPECT_EQ(prehashed.value().key_id, key.value().key_id);
  EXPECT_EQ(legacy.value().trusted_comment, "tunora 1.0.1 legacy");
}

// Each error text shows which check stopped the row. An empty signature passes base64 decoding and
// fails on the file's form, while a changed trusted comment leaves the package signature intact
// and fails on its own check.
TEST(Minisign, VerifiesOnlyTheSignedPackageByTheConfiguredKey) {
  const std::string package = kPackage;
  std::string tampered = package;
  // Same length, different first byte; this relies on the fixture not starting with a capital T.
  tampered[0] = 'T';
  const struct {
    const char* name;
    std::string key, signature, data;
    std::string error;  // "" when it verifies; otherwise the start of the text
  } cases[] = {
      {"prehashed", kPublicKey, kPrehashedSignature, package, ""},
      {"legacy", kPublicKey, kLegacySignature, package, ""},
      {"tampered package, prehashed", kPublicKey, kPrehashedSignature, tampered,
       "the package signature does not match its content"},
      {"tampered package, legacy", kPublicKey, kLegacySignature, package + "x",
       "the package signature does not match its content"},
      {"signed by another key", kPublicKey, kOtherKeySignature, package,
       "the package was signed with a different key (key id 8D00638AEE1EF9EB, expected 87F6BD6DE6FC17FE)"},
      {"configured with the other key", kOtherPublicKey, kPrehashedSignature, package,
       "the package was signed with a different key"},
      {"trusted comment changed", kPublicKey, with_line(kPrehashedSignature, 2, "trusted comment: tunora 9.9.9"),
       package, "the trusted comment of the signature does not verify"},
      {"unsigned", kPublicKey, "", package, "the signature is not a minisign signature file"},
      {"signature not base64", kPublicKey, "this is not base64!", package, "the signature is not valid base64"},
      {"signature line not base64", kPublicKey, with_line(kPrehashedSignature, 1, "%%%"), package,
       "the signature line of the signature file is malformed"},
      {"signature file of three lines", kPublicKey, to_base64("untrusted comment: x\nRUQ=\ntrusted comment: y\n"),
       package, "the signature is not a minisign signature file"},
      {"key not base64", "not a key", kPrehashedSignature, package, "the updater public key is not valid base64"},
      {"empty key", "", kPrehashedSignature, package, "the updater public key is not a minisign public key"},
  };
  for (const auto& c : cases) {
    // The file name is the same for every row, so only key, signature and data decide the outcome.
    auto r = verify_minisign(c.key, c.signature, c.data, "package.bin");
    if (c.error.empty()) {
      // The message is built only on failure, so error() is not called on a success.
      EXPECT_TRUE(r) << c.name << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.name;
      // Comparing the start lets a row leave out the key ids. An empty prefix would match any
      // error, hence the separate branch above.
      EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
    }
  }
}

TEST(Minisign, TheFileFieldOfATrustedComment) {
  const struct {
    std::string comment;
    // An empty name and nullopt differ: "file:" with nothing after it is a field that is present
    // but empty.
    std::optional<std::string_view> file;
  } cases[] = {
      {"timestamp:1797551959\tfile:tunora_1.0.1_amd64.deb\thashed", "tunora_1.0.1_amd64.deb"},
      {"timestamp:1797551959\tfile:tunora_1.0.1_amd64.deb", "tunora_1.0.1_amd64.deb"},
      {"file:Tunora Setup 1.0.1.exe\thashed", "Tunora Setup 1.0.1.exe"},
      {"timestamp:1797551959\tfile:\thashed", ""},
      {"tunora 1.0.1", std::nullopt},
      {"timestamp:1797551959 file:a.deb hashed", std::nullopt},   // one field: not the tool's form
      {"timestamp:1\tprofile:a.deb", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(signed_file_name(c.comment), c.file) << c.comment;

  // The tool's default comment of this signature names "package.bin".
  EXPECT_TRUE(verify_minisign(kOtherPublicKey, kOtherKeySignature, kPackage, "package.bin"));
  // Key, signature and bytes are those just accepted, so the refusal can come only from the name.
  auto moved = verify_minisign(kOtherPublicKey, kOtherKeySignature, kPackage, "package-1.0.2.bin");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "the signature is for the file \"package.bin\", not \"package-1.0.2.bin\"");
}

}  // namespace
}  // namespace tunora::updater
