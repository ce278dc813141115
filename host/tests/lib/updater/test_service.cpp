// The updater's two operations as the page calls them, over a fake shell and a fake network:
// the handle and its resource id, the per-view table, and the order download -> verification ->
// installer prepared -> installer started -> clean-up and exit (or, when it cannot start, the
// call rejected and the program running on).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fakes/shell_fakes.h"
#include "lib/updater/service.h"
#include "minisign_fixtures.h"
#include "package_files.h"

namespace tunora::updater {
namespace {

namespace fs = std::filesystem;
using shell::Json;
using test_files::base64;
using test_files::read_all;

using fakes::FakeApp;
using fakes::RecordingReply;

// The fixtures' package is plain text: the installer step sees it as an unknown format.
std::string manifest(const std::string& signature) {
  return Json{{"version", "v1.0.1"},
              {"platforms", {{"linux-x86_64", {{"url", "https://updates.test/p.deb"}, {"signature", signature}}}}}}
      .dump();
}

class UpdaterServiceTest : public ::testing::Test {
 protected:
  UpdaterServiceTest() {
    std::string pattern = (fs::temp_directory_path() / "tunora-service-XXXXXX").string();
    EXPECT_TRUE(mkdtemp(pattern.data()));
    temp_ = pattern;
  }
  ~UpdaterServiceTest() override { fs::remove_all(temp_); }

  UpdaterService service(std::string served_manifest, std::string package,
                         std::string pubkey = fixtures::kPublicKey) {
    UpdaterEnvironment env;
    env.product = "Tunora";
    env.current_version = parse_semver("1.0.0").value();
    env.target_keys = {"linux-x86_64-deb", "linux-x86_64"};
    env.fetch = [this, served_manifest](const std::string& url, const std::string& accept) -> Result<FetchResponse> {
      log.push_back("fetch " + url + " " + accept);
      return FetchResponse{200, "OK", served_manifest};
    };
    env.download = [this, package](const std::string& url) -> Result<std::string> {
      log.push_back("download " + url);
      return package;
    };
    env.install_context = [this](const std::string& version) {
      return InstallContext{TargetSystem::Linux, "Tunora", version, temp_, {}, ""};
    };
    env.launch = [this](const LaunchPlan& plan) -> Result<void> {
      log.push_back("open " + plan.file.filename().string());
      app.log.push_back("open " + plan.file.filename().string());
      return launch_outcome;
    };
    return UpdaterService({{"https://updates.test/wavefold/latest.json"}, std::move(pubkey)}, std::move(env));
  }

  std::string call(UpdaterService& s, const std::string& name, Json args, const std::string& view = "main") {
    auto reply = std::make_shared<RecordingReply>();
    fakes::FakeWindowPrimitives window(app.log, view);
    shell::OperationCall op{name, std::move(args), app, window, reply};
    if (name == "updater.check") s.check(op);
    else s.download_and_install(op);
    return reply->answer();
  }

  // A key made for the test and the tool's signature of `bytes` as the file "p.deb", with
  // `comment` (printf's form) as its trusted comment, or the tool's default one: both in base64.
  std::pair<std::string, std::string> sign_with_tool(const std::string& bytes, const std::string& comment = "") {
    const fs::path keys = temp_ / "keys";
    fs::create_directories(keys);
    test_files::write_all(keys / "p.deb", bytes);
    const std::string k = keys.string();
    const std::string trusted = comment.empty() ? "" : " -t \"$(printf '" + comment + "')\"";
    EXPECT_EQ(std::system(("minisign -G -W -p " + k + "/key.pub -s " + k + "/key.sec >/dev/null && minisign -S -s " +
                           k + "/key.sec -m " + k + "/p.deb" + trusted + " >/dev/null").c_str()),
              0);
    std::pair<std::string, std::string> out{base64(read_all(keys / "key.pub")), base64(read_all(keys / "p.deb.minisig"))};
    fs::remove_all(keys);
    return out;
  }

  FakeApp app;
  std::vector<std::string> log;
  Result<void> launch_outcome;  // what starting the installer answers
  fs::path temp_;
};

TEST_F(UpdaterServiceTest, CheckAnswersTheHandleAndKeepsThePendingUpdatePerView) {
  auto s = service(manifest(fixtures::kPrehashedSignature), fixtures::kPackage);
  const std::string answer = call(s, "updater.check", Json::object());
  ASSERT_TRUE(answer.starts_with("ok ")) << answer;
  const Json handle = Json::parse(answer.substr(3));
  EXPECT_EQ(handle["rid"], 1);
  EXPECT_EQ(handle["currentVersion"], "1.0.0");
  EXPECT_EQ(handle["version"], "1.0.1");
  EXPECT_EQ(handle["date"], nullptr);
  EXPECT_EQ(handle["body"], nullptr);
  EXPECT_EQ(handle["rawJson"], Json::parse(manifest(fixtures::kPrehashedSignature)));
  EXPECT_EQ(log, (std::vector<std::string>{"fetch https://updates.test/wavefold/latest.json application/json"}));
  // Each check makes a new resource; another view has a table of its own.
  EXPECT_NE(call(s, "updater.check", Json::object()).find("\"rid\":2"), std::string::npos);
  EXPECT_EQ(call(s, "updater.downloadAndInstall", {{"rid", 2}}, "other"), "err resource id 2 is invalid");
  EXPECT_EQ(call(s, "updater.downloadAndInstall", {{"rid", 7}}), "err resource id 7 is invalid");
  EXPECT_EQ(call(s, "updater.downloadAndInstall", {{"rid", "1"}}),
            "err invalid args for updater.downloadAndInstall: `rid` must be a resource id");
  EXPECT_TRUE(app.log.empty());
}



TEST_F(UpdaterServiceTest, AVerifiedPackageIsPreparedAndOpenedThenTheHostCleansUpAndExits) {
  if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is missing";
  // A Debian package's first bytes, signed by a key made for this test with the tool's default
  // comment (the time of signing and the file's name).
  const std::string deb = "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n";
  const auto [pubkey, signature] = sign_with_tool(deb);

  // The installer starts first; only an installer that started ends the program, whose call then
  // never answers. One that cannot start leaves the program running and rejects the call.
  const struct {
    const char* name;
    Result<void> launched;
    std::string answer;
    std::vector<std::string> app_log;
  } cases[] = {
      {"started", {}, "", {"open Tunora-1.0.1-installer.deb", "exit 0 then a last step"}},
      {"cannot start", fail("No such file or directory (os error 2)"),
       "err the installer could not be started: No such file or directory (os error 2)",
       {"open Tunora-1.0.1-installer.deb"}},
  };
  for (const auto& c : cases) {
    app.log.clear();
    launch_outcome = c.launched;
    auto s = service(manifest(signature), deb, pubkey);
    call(s, "updater.check", Json::object());
    EXPECT_EQ(call(s, "updater.downloadAndInstall", {{"rid", 1}}), c.answer) << c.name;
    EXPECT_EQ(app.log, c.app_log) << c.name;
    EXPECT_EQ(log.end()[-2], "download https://updates.test/p.deb") << c.name;
  }
  launch_outcome = {};

  // A package of no known format is refused before anything is written or started.
  const auto [plain_key, plain_signature] = sign_with_tool(fixtures::kPackage, "version:1.0.1");
  auto plain = service(manifest(plain_signature), fixtures::kPackage, plain_key);
  app.log.clear();
  fs::remove_all(temp_);
  fs::create_directories(temp_);
  call(plain, "updater.check", Json::object());
  EXPECT_EQ(call(plain, "updater.downloadAndInstall", {{"rid", 1}}), "err invalid updater binary format");
  EXPECT_TRUE(app.log.empty());
  EXPECT_TRUE(fs::is_empty(temp_));
}

// The manifest offers 1.0.1 with a genuine signature of the 1.0.0 package.
TEST_F(UpdaterServiceTest, AnOlderReleaseOfferedAsANewerOneIsNeverWrittenNorOpened) {
  if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is missing";
  const std::string deb = "!<arch>\ndebian-binary   1600000000  0     0     100644  4         `\n2.0\n";
  const auto [pubkey, signature] = sign_with_tool(deb, "timestamp:1600000000\tfile:p.deb\tversion:1.0.0");
  auto s = service(manifest(signature), deb, pubkey);
  call(s, "updater.check", Json::object());
  EXPECT_EQ(call(s, "updater.downloadAndInstall", {{"rid", 1}}),
            "err the signature is for version 1.0.0, not 1.0.1");
  EXPECT_TRUE(app.log.empty());
  EXPECT_TRUE(fs::is_empty(temp_));
}

TEST_F(UpdaterServiceTest, APackageSignedByAnotherKeyIsNeverWrittenNorOpened) {
  auto s = service(manifest(fixtures::kOtherKeySignature), fixtures::kPackage);
  call(s, "updater.check", Json::object());
  const std::string answer = call(s, "updater.downloadAndInstall", {{"rid", 1}});
  EXPECT_TRUE(answer.starts_with("err the package was signed with a different key")) << answer;
  EXPECT_EQ(log.back(), "download https://updates.test/p.deb");
  EXPECT_TRUE(app.log.empty());
  EXPECT_TRUE(fs::is_empty(temp_));
}

}  // namespace
}  // namespace tunora::updater
