// The updater's whole path for real packages: installers built by their own tools (makensis,
// wixl, dpkg-deb) and ZIP archives of them, signed by the minisign tool, served by a local HTTPS
// server under a test certificate authority, then downloaded, verified and prepared. Cases whose
// tool is missing are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "lib/test_http_server.h"
#include "lib/updater/download.h"
#include "lib/updater/install.h"
#include "lib/updater/minisign.h"
#include "lib/updater/transport.h"
#include "package_files.h"

namespace tunora::updater {
namespace {

namespace fs = std::filesystem;
using testing::Connection;
using testing::TestServer;
using test_files::base64;
using test_files::read_all;
using test_files::write_all;

// Goes through the shell. In a chain such as "cd dir && tool" the redirection binds to the last
// command only. True means exit status 0, so a tool that is missing and a tool that fails look the
// same.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
// "command -v" is built into the shell and succeeds when the name can be run, so the tool itself
// is not started.
bool have(const std::string& tool) { return run("command -v " + tool); }


// The smallest script that yields an installer: one empty section. The OutFile name must match the
// output name that nsis_installer() passes to build().
constexpr const char* kNsisScript = R"(Unicode true
RequestExecutionLevel user
OutFile "setup.exe"
Section
SectionEnd
)";

// The File source is relative, so it is found in the build folder, where msi_package() has to
// place a "readme.txt" next to this document.
constexpr const char* kWixSource = R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Tunora" Language="1033" Version="1.0.1" Manufacturer="velmark"
           UpgradeCode="6f1f5c3e-8a4b-4d2e-9b3a-1c2d3e4f5a6b">
    <Package InstallerVersion="200" Compressed="yes" />
    <Media Id="1" Cabinet="app.cab" EmbedCab="yes" />
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR" Name="Tunora">
          <Component Id="Main" Guid="1b2c3d4e-5f60-4718-9a0b-c1d2e3f4a5b6">
            <File Id="Readme" Source="readme.txt" />
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="All" Level="1"><ComponentRef Id="Main" /></Feature>
  </Product>
</Wix>
)";

// One working folder and two key pairs are shared by the suite, as making them runs an outside
// tool; each test gets an empty temp_ below that folder. A case builds a package, signs it with
// sign() and hands both to deliver(), which goes the updater's way from download to launch plan.
class UpdateFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "tunora-update-flow-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs a writable buffer, and afterwards the
    // string holds the real folder name.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    work_ = pattern;
    // Leaves pubkey_ empty, which does no harm because SetUp skips the tests on the same
    // condition. work_ is set before this so that the teardown can remove it.
    if (!have("minisign")) return;
    // Two key pairs made by minisign itself: the configured one and a stranger's.
    for (const char* name : {"key", "other"})
      ASSERT_TRUE(run("minisign -G -W -p " + (work_ / name).string() + ".pub -s " + (work_ / name).string() + ".sec"));
    // The whole public key file, comment line included, is encoded, not just the key line; this is
    // the form in which verify_minisign receives the configured key.
    pubkey_ = base64(read_all(work_ / "key.pub"));
  }
  static void TearDownTestSuite() { fs::remove_all(work_); }

  void SetUp() override {
    if (!have("minisign")) GTEST_SKIP() << "minisign is missing";
    if (!testing::kTlsAvailable) GTEST_SKIP() << "built without OpenSSL's headers (libssl-dev)";
    // Named after the running test and emptied before use, because written() is compared with an
    // empty list and leftovers would count as files of the updater.
    temp_ = work_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(temp_);
    fs::create_directories(temp_);
  }

  // Base64 of the minisign signature file for `bytes`, by key "key" or "other". Signed as the
  // file `as_file`, the tool writes its default trusted comment, which names that file;
  // otherwise the comment is "tunora 1.0.1".
  static std::string sign(std::string_view bytes, const std::string& key = "key", bool legacy = false,
                          const std::string& as_file = "") {
    const fs::path dir = work_ / "to-sign";
    // Emptied on each call, so the signature read at the end cannot be one left by an earlier
    // call.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / (as_file.empty() ? "to-sign.bin" : as_file);
    write_all(file, bytes);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a string. "-t" is passed only when no file name was asked for, since it would replace
    // the default comment that names the file.
    EXPECT_TRUE(run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + (work_ / key).string() +
                    ".sec -m '" + file.string() + "' -x '" + file.string() + ".minisig'" +
                    (as_file.empty() ? " -t 'tunora 1.0.1'" : "")));
    return base64(read_all(file.string() + ".minisig"));
  }

  // Builds something with a tool in a folder of its own; answers the output's bytes.
  static std::optional<std::string> build(const std::string& name, const std::map<std::string, std::string>& files,
                                          const std::string& command, const std::string& output) {
    // The folder depends on the name alone and is not emptied, so each kind of package needs a
    // name of its own.
    const fs::path dir = work_ / ("build-" + name);
    fs::create_directories(dir);
    for (const auto& [file, content] : files) {
      // Names may contain folders: "root/DEBIAN/control" needs "root/DEBIAN" to exist before it
      // can be written.
      fs::create_directories((dir / file).parent_path());
      write_all(dir / file, content);
    }
    // A failing build gives the same empty result as a missing tool, so the callers skip the case
    // or use substitute bytes instead of failing.
    if (!run("cd " + dir.string() + " && " + command)) return std::nullopt;
    return read_all(dir / output);
  }

  static std::optional<std::string> nsis_installer() {
    if (!have("makensis")) return std::nullopt;
    return build("nsis", {{"installer.nsi", kNsisScript}}, "makensis -V1 installer.nsi", "setup.exe");
  }
  static std::optional<std::string> msi_package() {
    if (!have("wixl")) return std::nullopt;
    return build("msi", {{"app.wxs", kWixSource}, {"readme.txt", "Tunora\n"}}, "wixl -o app.msi app.wxs", "app.msi");
  }
  static std::optional<std::string> debian_package() {
    if (!have("dpkg-deb")) return std::nullopt;
    // "--root-owner-group" records root as the owner of the packaged files without the test having
    // to run as root. The tree under "root/" becomes the package's content, with DEBIAN/control as
    // its description.
    return build("deb",
                 {{"root/DEBIAN/control", "Package: tunora\nVersion: 1.0.1\nArchitecture: amd64\n"
                                          "Maintainer: velmark <support@tunora.app>\nDescription: test package\n"},
                  {"root/usr/share/doc/tunora/README", "Tunora\n"}},
                 "dpkg-deb --build --root-owner-group root tunora.deb", "tunora.deb");
  }

  static std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
    return test_files::make_zip(work_, entries);
  }

  // Serves `package` over HTTPS, downloads it with the updater's client (trusting the test
  // authority), verifies it by the configured key and prepares the installer.
  Result<LaunchPlan> deliver(const std::string& package, const std::string& signature, TargetSystem system,
                             const std::string& path = "/tunora.pkg") {
    const auto& pki = testing::make_test_pki();
    // Answers any path with the same bytes, so the path matters only for the file name that the
    // signature check compares. The server lives as long as this call, which makes the reference
    // to the package valid.
    TestServer server([&](const testing::HttpRequest&, Connection& c) { c.respond(200, package); },
                      TestServer::Tls{pki.server_cert, pki.server_key});
    HttpClientSettings client = download_client_settings();
    client.ca_file = pki.ca_file;
    const std::string url = server.url(path);
    auto bytes = download_package(url, client);
    // Each stage hands on its error text unchanged, so a case can tell by the text whether
    // download, signature or preparation refused the package.
    if (!bytes) return Error{bytes.error()};
    // Verification comes before prepare_install, so bytes with a bad signature are never unpacked
    // or written. The file name taken from the address goes in as well, for signatures whose
    // comment names a file.
    if (auto verified = verify_minisign(pubkey_, signature, bytes.value(), package_file_name(url)); !verified)
      return Error{verified.error()};
    // "a b" contains a space on purpose, to show the quoting in the launch parameters. The system
    // folder is given as text, so the Windows plans can be checked on any system.
    return prepare_install(bytes.value(), {system, "Tunora", "1.0.1", temp_, {"--flag", "a b"}, "C:\\Windows\\System32"});
  }

  // The files under this test's temporary folder.
  std::vector<std::string> written() {
    std::vector<std::string> out;
    // The iterator lists folders too, so even an empty private folder left behind makes the result
    // non-empty.
    for (const auto& e : fs::recursive_directory_iterator(temp_)) out.push_back(fs::relative(e.path(), temp_).string());
    return out;
  }

  static inline fs::path work_;
  static inline std::string pubkey_;
  fs::path temp_;
};

TEST_F(UpdateFlow, RealInstallersAndArchivesOfThemArePrepared) {
  // Built once and used twice, as they are and inside a ZIP.
  const auto nsis = nsis_installer();
  const auto msi = msi_package();
  const auto deb = debian_package();
  struct Case {
    const char* name;
    std::optional<std::string> package;
    TargetSystem system;
    PackageFormat format;
    std::string installer_name;   // empty: the product's own installer name
  };
  // An absent installer stays absent, so the ZIP case is skipped along with the plain one. The
  // text file comes first, so the installer has to be found beyond the first entry.
  const auto zip_with = [](const std::optional<std::string>& installer, const char* name) -> std::optional<std::string> {
    if (!installer) return std::nullopt;
    return zip_of({{"README.txt", "notes"}, {name, *installer}});
  };
  const std::vector<Case> cases = {
      {"NSIS installer (makensis)", nsis, TargetSystem::Windows, PackageFormat::Nsis, ""},
      {"MSI package (wixl)", msi, TargetSystem::Windows, PackageFormat::Msi, ""},
      {"Debian package (dpkg-deb)", deb, TargetSystem::Linux, PackageFormat::Deb, ""},
      {"ZIP holding the NSIS installer", zip_with(nsis, "Tunora_1.0.1_x64-setup.exe"), TargetSystem::Windows,
       PackageFormat::Nsis, "Tunora_1.0.1_x64-setup.exe"},
      {"ZIP holding the MSI package", zip_with(msi, "Tunora_1.0.1_x64.msi"), TargetSystem::Windows, PackageFormat::Msi,
       "Tunora_1.0.1_x64.msi"},
      {"ZIP holding the Debian package", zip_with(deb, "tunora_1.0.1_amd64.deb"), TargetSystem::Linux,
       PackageFormat::Deb, "tunora_1.0.1_amd64.deb"},
  };
  // Counts the cases that really ran; it selects the signature form below and decides at the end
  // whether the test counts as skipped.
  int ran = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.package) continue;  // its tool is missing
    ++ran;
    // Every second case that runs is signed in the legacy form. With all tools present cases 2, 4
    // and 6 are legacy, so each installer is tried in both forms: NSIS as case 1 and, zipped, as
    // legacy case 4.
    auto plan = deliver(*c.package, sign(*c.package, "key", ran % 2 == 0), c.system);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan.value().format, c.format);
    const fs::path installer = plan.value().installer;
    // The installer lies in a folder of its own directly below temp_, hence two steps up. That
    // folder's name ends in a part that differs between runs, so only its start is compared.
    EXPECT_EQ(installer.parent_path().parent_path(), temp_);
    EXPECT_TRUE(installer.parent_path().filename().string().starts_with("Tunora-1.0.1-updater-"));
    if (c.installer_name.empty()) {
      // A package that is itself the installer must be stored byte for byte under the product's
      // name, whereas one from an archive keeps its entry's name.
      EXPECT_EQ(read_all(installer), *c.package);
      EXPECT_TRUE(installer.filename().string().starts_with("Tunora-1.0.1-installer."));
    } else {
      EXPECT_EQ(installer.filename(), c.installer_name);
    }
    switch (c.format) {
      // The installer is started directly. The program's own arguments follow /ARGS, and of the
      // two only "a b" needs quotes.
      case PackageFormat::Nsis:
        EXPECT_EQ(plan.value().file, installer);
        EXPECT_EQ(plan.value().parameters, "/P /R /UPDATE /ARGS --flag \"a b\"");
        break;
      // An MSI is not started itself: msiexec from the given system folder is the program, and the
      // package goes into the parameters. Its path varies between runs, so the fixed parts around
      // it are compared.
      case PackageFormat::Msi:
        EXPECT_EQ(plan.value().file, fs::path("C:\\Windows\\System32\\msiexec.exe"));
        EXPECT_TRUE(plan.value().parameters.starts_with("/i ")) << plan.value().parameters;
        EXPECT_NE(plan.value().parameters.find("/passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="),
                  std::string::npos) << plan.value().parameters;
        break;
      // The Debian case: the plan names the package file and carries no parameters.
      default:
        EXPECT_EQ(plan.value().file, installer);
        EXPECT_EQ(plan.value().parameters, "");
    }
  }
  // One installed tool is enough for a pass; the test counts as skipped only when no case could
  // run.
  if (ran == 0) GTEST_SKIP() << "neither makensis, wixl nor dpkg-deb is installed";
}

TEST_F(UpdateFlow, RefusedPackagesLeaveNothingBehind) {
  // Without makensis, "MZ" and 200 zero bytes take the installer's place, so these refusals are
  // tested wherever minisign is present.
  const std::string exe = nsis_installer().value_or(std::string("MZ") + std::string(200, '\0'));
  const std::string no_installer = zip_of({{"README.txt", "notes"}, {"tunora.dll", "library"}});
  // "setup/.." cancels out and the second ".." leaves the unpacking folder, so the entry would
  // land one level above it.
  const std::string climbing = zip_of({{"setup/../../escaped.exe", exe}});
  std::string tampered = exe;
  // Signed before the last byte is changed below; signing afterwards would make the package valid
  // again.
  const std::string tampered_signature = sign(tampered);
  // Flips a single bit and keeps the length, so nothing but the signature check can notice the
  // change.
  tampered.back() ^= 1;
  struct Case {
    const char* name;
    std::string package;
    std::string signature;
    std::string error;  // the start of the error text
  };
  // Apart from the first three rows the packages are properly signed, so their refusal has to come
  // from looking at the content and not from the signature.
  const std::vector<Case> cases = {
      {"signed by another key", exe, sign(exe, "other"), "the package was signed with a different key"},
      {"changed after signing", tampered, tampered_signature, "the package signature does not match its content"},
      {"signature not base64", exe, "not base64!", "the signature is not valid base64"},
      {"ZIP without an installer", no_installer, sign(no_installer), "binary for the current target not found in the archive"},
      {"entry climbing out of its folder", climbing, sign(climbing), "the update archive entry \"setup/../../escaped.exe\" points outside its folder"},
      {"neither archive nor installer", "plain text", sign("plain text"), "invalid updater binary format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = deliver(c.package, c.signature, TargetSystem::Windows);
    ASSERT_FALSE(plan);
    EXPECT_TRUE(plan.error().starts_with(c.error)) << plan.error();
    EXPECT_EQ(written(), std::vector<std::string>{});
    // written() sees what lands in temp_; this looks one folder higher, where that listing does
    // not reach.
    EXPECT_FALSE(fs::exists(work_ / "escaped.exe"));
  }
}

TEST_F(UpdateFlow, OnlyThisSystemsKindAndOnlyTheSignedFileAreTaken) {
  // The substitute is an ar archive with one member: the magic line, a 60-byte member header
  // giving the size 4, and the 4 bytes "2.0\n".
  const std::string deb = debian_package().value_or(
      "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n");
  const std::string exe = nsis_installer().value_or(std::string("MZ") + std::string(200, '\0'));
  const std::string name = "tunora_1.0.1_amd64.deb";
  const std::string another = "tunora_1.0.0_amd64.deb";
  // The text names both files, the one in the signature's comment first and the one from the
  // address second.
  const std::string moved = "the signature is for the file \"" + another + "\", not \"" + name + "\"";
  struct Case {
    const char* name;
    std::string package;
    std::string signature;
    std::string path;
    TargetSystem system;
    std::string error;  // "" when the installer is prepared
  };
  // The first path has a folder and a query, so the compared name must be the last path segment
  // without "?t=1". The last two rows carry a comment that names no file, which leaves the kind of
  // installer as the reason for refusal.
  const std::vector<Case> cases = {
      {"signed as the served file", deb, sign(deb, "key", false, name), "/1.0.1/" + name + "?t=1", TargetSystem::Linux, ""},
      {"signed as the served file, legacy", deb, sign(deb, "key", true, name), "/" + name, TargetSystem::Linux, ""},
      {"comment without a file", deb, sign(deb), "/" + name, TargetSystem::Linux, ""},
      {"signed as another version's file", deb, sign(deb, "key", false, another), "/" + name, TargetSystem::Linux, moved},
      {"signed as another version's file, legacy", deb, sign(deb, "key", true, another), "/" + name,
       TargetSystem::Linux, moved},
      {"Windows installer on Linux", exe, sign(exe), "/tunora-setup.exe", TargetSystem::Linux,
       "invalid updater binary format"},
      {"Debian package on Windows", deb, sign(deb), "/" + name, TargetSystem::Windows, "invalid updater binary format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = deliver(c.package, c.signature, c.system, c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(plan) << plan.error();
      EXPECT_EQ(read_all(plan.value().installer), c.package);
      // Removes the private folder of a successful case, because later rows share temp_ and expect
      // it to be empty after a refusal.
      fs::remove_all(plan.value().installer.parent_path());
      continue;
    }
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error(), c.error);
    // A refusal must leave neither a file nor a folder, including when the signature was good and
    // only the kind was wrong.
    EXPECT_EQ(written(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tunora::updater
