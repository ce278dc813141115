// Which signed packages may be installed as the offered version: signatures made by the minisign
// tool itself with the trusted comments a release may carry, verified and bound as the updater
// does before it installs anything.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "lib/updater/download.h"
#include "lib/updater/minisign.h"
#include "package_files.h"

namespace tunora::updater {
namespace {

namespace fs = std::filesystem;
using test_files::base64;
using test_files::read_all;
using test_files::write_all;

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

constexpr std::int64_t kBuildTime = 1797000000;   // the running build's own time
constexpr const char* kPackageName = "tunora_1.0.1_amd64.deb";

class ReleaseBinding : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!run("command -v minisign")) return;
    std::string pattern = (fs::temp_directory_path() / "tunora-binding-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    work_ = pattern;
    ASSERT_TRUE(run("minisign -G -W -p " + (work_ / "key.pub").string() + " -s " + (work_ / "key.sec").string()));
    pubkey_ = base64(read_all(work_ / "key.pub"));
    write_all(work_ / kPackageName, kPackage);
  }
  static void TearDownTestSuite() {
    if (!work_.empty()) fs::remove_all(work_);
  }
  void SetUp() override {
    if (work_.empty()) GTEST_SKIP() << "minisign is missing";
  }

  // Base64 of the tool's signature file for the package, with `comment` as its trusted comment
  // (the tool's default comment when there is none).
  static std::string sign(const std::optional<std::string>& comment) {
    const fs::path package = work_ / kPackageName;
    const fs::path signature = work_ / "package.minisig";
    fs::remove(signature);
    std::string command = "minisign -S -s " + (work_ / "key.sec").string() + " -m " + package.string() + " -x " +
                          signature.string();
    if (comment) command += " -t \"$(printf '" + *comment + "')\"";
    EXPECT_TRUE(run(command)) << command;
    return base64(read_all(signature));
  }

  // What the updater decides for the package offered as `version`: "" when it may be installed.
  static std::string decide(const std::string& signature, const std::string& version) {
    auto verified = verify_minisign(pubkey_, signature, kPackage, kPackageName);
    if (!verified) return verified.error();
    auto bound = check_release_binding(verified.value(), version, kBuildTime);
    return bound ? "" : bound.error();
  }

  static constexpr const char* kPackage = "!<arch>\ndebian-binary   1797000000  0     0     100644  4\n2.0\n";
  static inline fs::path work_;
  static inline std::string pubkey_;
};

TEST_F(ReleaseBinding, APackageIsInstalledOnlyAsTheVersionItWasSignedFor) {
  struct Case {
    const char* name;
    std::optional<std::string> comment;   // printf's form: \t is a tab
    const char* offered;
    std::string decision;
  };
  const Case cases[] = {
      {"the offered version", "timestamp:1797551959\\tfile:tunora_1.0.1_amd64.deb\\tversion:1.0.1", "1.0.1", ""},
      {"an older release offered under a newer number",
       "timestamp:1797551959\\tfile:tunora_1.0.1_amd64.deb\\tversion:1.0.1", "9.9.9",
       "the signature is for version 1.0.1, not 9.9.9"},
      {"a version named with a leading v", "timestamp:1797551959\\tversion:v1.0.1", "1.0.1", ""},
      {"a pre-release is another version", "timestamp:1797551959\\tversion:1.0.1-beta", "1.0.1",
       "the signature is for version 1.0.1-beta, not 1.0.1"},
      {"no version, signed after the build", "timestamp:1797551959\\tfile:tunora_1.0.1_amd64.deb\\thashed",
       "1.0.1", ""},
      {"no version, signed when the build was made", "timestamp:1797000000\\tfile:tunora_1.0.1_amd64.deb",
       "1.0.1", ""},
      {"no version, signed before the build", "timestamp:1790000000\\tfile:tunora_1.0.1_amd64.deb\\thashed",
       "9.9.9",
       "the signature names no version and was made before this build (timestamp 1790000000, build 1797000000)"},
      {"no file: the version binds", "version:1.0.1", "1.0.1", ""},
      {"no file, another version", "timestamp:1797551959\\tversion:1.0.0", "1.0.1",
       "the signature is for version 1.0.0, not 1.0.1"},
      {"no file and no version, signed after the build", "timestamp:1797551959", "1.0.1", ""},
      {"a comment that binds nothing", "tunora 1.0.1", "1.0.1",
       "the signature names neither a version nor a timestamp"},
      {"a timestamp that is no number", "timestamp:soon\\tfile:tunora_1.0.1_amd64.deb", "1.0.1",
       "the signature names neither a version nor a timestamp"},
      {"the tool's default comment: signed now", std::nullopt, "1.0.1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decide(sign(c.comment), c.offered), c.decision) << c.name;
}

}  // namespace
}  // namespace tunora::updater
