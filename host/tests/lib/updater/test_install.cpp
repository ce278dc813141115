// From a verified package to the installer plan: format detection, ZIP extraction (including
// archives whose entries try to leave their folder), the kinds each system installs, the
// installer's names and command lines; and the download's words.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include "lib/updater/download.h"
#include "lib/updater/install.h"
#include "package_files.h"

namespace tunora::updater {
namespace {

namespace fs = std::filesystem;

using test_files::read_all;

// A minimal Windows PE executable header: "MZ", e_lfanew at 0x3C pointing to "PE\0\0".
std::string pe_bytes() {
  // 0x80 bytes of zeros leave room for both marks. The offset at 0x3C is little-endian, so setting
  // its lowest byte to 0x40 gives 0x00000040, where the second mark is written with an explicit
  // length because it holds zeros.
  std::string b(0x80, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  b[0x3C] = 0x40;
  b.replace(0x40, 4, std::string("PE\0\0", 4));
  return b + "nsis installer body";
}
// 8 leading bytes and 504 zeros, 512 in all: enough to be recognised by content, with no
// installable package behind it.
const std::string kMsi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0');
// The archive mark alone is not enough for detection: the first member must be debian-binary, as
// the "other-member" case below shows.
const std::string kDeb = "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n";

// Each test gets a fresh folder, which is also where prepare_install makes its own folders. That
// lets tree() show what a call has left behind.
class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so it needs a writable string. root_ is
    // set only once that has worked; until then it is empty and TearDown finds nothing to remove.
    std::string pattern = (fs::temp_directory_path() / "tunora-install-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // A ZIP archive made by libzip; names ending in "/" are folders.
  std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The helper deletes its made.zip after reading it back, so the archive itself does not appear
    // in tree().
    return test_files::make_zip(root_, entries);
  }

  InstallContext context(TargetSystem system = TargetSystem::Windows, std::vector<std::string> args = {}) {
    return {system, "Tunora", "1.0.1", root_, std::move(args), "C:\\Windows\\System32"};
  }

  // Everything under the test folder, as relative paths.
  std::vector<std::string> tree() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_)) out.push_back(fs::relative(e.path(), root_).string());
    // Directory iteration has no fixed order; sorting makes the list comparable.
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path root_;
};

TEST_F(UpdateInstall, RecognisesPackagesByContent) {
  // The 0x3E bytes of ff after "MZ" make 64 bytes, so the offset field is present and reads
  // 0xFFFFFFFF, which must not be followed. "MZ" alone is too short to hold the field at all. An
  // archive without entries still counts as a ZIP; that it holds nothing to install is found out
  // later.
  const struct {
    std::string bytes;
    PackageFormat format;
  } cases[] = {
      {make_zip({{"setup.exe", pe_bytes()}}), PackageFormat::Zip},
      {make_zip({}), PackageFormat::Zip},
      {pe_bytes(), PackageFormat::Nsis},
      {kMsi, PackageFormat::Msi},
      {kDeb, PackageFormat::Deb},
      {"MZ" + std::string(0x3E, '\xff'), PackageFormat::Unknown},  // e_lfanew far beyond the end
      {"MZ", PackageFormat::Unknown},
      {"!<arch>\nother-member", PackageFormat::Unknown},
      {"{\"not\":\"a package\"}", PackageFormat::Unknown},
      {"", PackageFormat::Unknown},
  };
  // The contents are binary, so a failing case is named by its index.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(detect_package_format(cases[i].bytes), cases[i].format) << "case " << i;
}

TEST_F(UpdateInstall, RecognisesARealDebianPackage) {
  const fs::path source = root_ / "pkg";
  fs::create_directories(source / "DEBIAN");
  // The temporary stream closes at the end of the statement, so the control file is complete on
  // disk before dpkg-deb reads it.
  std::ofstream(source / "DEBIAN" / "control") << "Package: tunora-test\nVersion: 1.0.1\nArchitecture: all\n"
                                                  "Maintainer: Test <test@example.invalid>\nDescription: test\n";
  const std::string command = "dpkg-deb --build --root-owner-group '" + source.string() + "' '" +
                              (root_ / "p.deb").string() + "' >/dev/null 2>&1";
  // A missing tool and a failed build both give a non-zero status, and either one skips the test.
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "dpkg-deb not available";
  EXPECT_EQ(detect_package_format(read_all(root_ / "p.deb")), PackageFormat::Deb);
}

TEST_F(UpdateInstall, WritesABareInstallerAndPlansItsCommandLine) {
  const std::string exe = pe_bytes();
  // One argument for each quoting rule: a plain one, one with a blank, one with quotes and an
  // empty one.
  auto plan = prepare_install(exe, context(TargetSystem::Windows, {"--tray", "two words", "say \"hi\"", ""}));
  ASSERT_TRUE(plan) << plan.error();
  const LaunchPlan& p = plan.value();
  EXPECT_EQ(p.format, PackageFormat::Nsis);
  // An executable is started directly. For an MSI package, further down, the program started is
  // msiexec and the package becomes one of its parameters.
  EXPECT_EQ(p.file, p.installer);
  EXPECT_EQ(p.installer.filename(), "Tunora-1.0.1-installer.exe");
  EXPECT_TRUE(p.installer.parent_path().filename().string().starts_with("Tunora-1.0.1-updater-"));
  // The folder name must go on after the fixed prefix, since that ending is what tells one folder
  // from the next.
  EXPECT_GT(p.installer.parent_path().filename().string().size(), std::string("Tunora-1.0.1-updater-").size());
  EXPECT_EQ(p.installer.parent_path().parent_path(), root_);
  EXPECT_EQ(read_all(p.installer), exe);
  // Arguments follow /ARGS in order. Plain ones stay bare, a blank brings quotes, inner quotes get
  // a backslash, and the empty one is written as "" so that it is not lost.
  EXPECT_EQ(p.parameters, R"(/P /R /UPDATE /ARGS --tray "two words" "say \"hi\"" "")");

  auto no_args = prepare_install(exe, context());
  ASSERT_TRUE(no_args);
  EXPECT_EQ(no_args.value().parameters, "/P /R /UPDATE /ARGS");
  EXPECT_NE(no_args.value().installer.parent_path(), p.installer.parent_path());  // a new folder each time

  auto msi = prepare_install(kMsi, context(TargetSystem::Windows, {"--tray", "a b"}));
  ASSERT_TRUE(msi) << msi.error();
  EXPECT_EQ(msi.value().installer.filename(), "Tunora-1.0.1-installer.msi");
  EXPECT_EQ(msi.value().file, "C:\\Windows\\System32\\msiexec.exe");
  // The arguments sit inside one quoted property here, so inner quotes are doubled: "a b" becomes
  // ""a b"".
  EXPECT_EQ(msi.value().parameters, "/i " + msi.value().installer.string() +
                                        R"( /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="--tray ""a b""")");

  auto deb = prepare_install(kDeb, context(TargetSystem::Linux, {"--tray"}));
  ASSERT_TRUE(deb) << deb.error();
  EXPECT_EQ(deb.value().installer.filename(), "Tunora-1.0.1-installer.deb");
  EXPECT_EQ(deb.value().file, deb.value().installer);
  // The --tray argument does not reach a Debian package: its plan has no parameters.
  EXPECT_EQ(deb.value().parameters, "");
}

TEST_F(UpdateInstall, MsiPathWithBlanksIsQuoted) {
  // Called directly to choose a path with a blank and a system folder on another drive, which must
  // turn up in the plan as given. Without arguments the property is still written, with an empty
  // value.
  const LaunchPlan plan = msi_plan("C:\\Users\\Ana Marić\\Temp\\x.msi", "D:\\Win\\System32", {});
  EXPECT_EQ(plan.file, "D:\\Win\\System32\\msiexec.exe");
  EXPECT_EQ(plan.parameters,
            R"(/i "C:\Users\Ana Marić\Temp\x.msi" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")");
}

TEST_F(UpdateInstall, TakesTheInstallerOutOfAnArchive) {
  // PackageFormat::Unknown marks the cases that must fail. The installer is picked by an extension
  // that suits the system, in any case (.EXE counts), and from the top level of the archive only.
  const struct {
    const char* name;
    TargetSystem system;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string installer;  // the installer's name, or the error text
    PackageFormat format;
  } cases[] = {
      {"nsis", TargetSystem::Windows, {{"README.txt", "x"}, {"Tunora Setup.EXE", pe_bytes()}}, "Tunora Setup.EXE",
       PackageFormat::Nsis},
      {"msi", TargetSystem::Windows, {{"docs/", ""}, {"docs/a.txt", "a"}, {"tunora.msi", kMsi}}, "tunora.msi",
       PackageFormat::Msi},
      {"deb on Linux", TargetSystem::Linux, {{"tunora_1.0.1_amd64.deb", kDeb}}, "tunora_1.0.1_amd64.deb",
       PackageFormat::Deb},
      {"deb on Windows", TargetSystem::Windows, {{"tunora_1.0.1_amd64.deb", kDeb}},
       "binary for the current target not found in the archive", PackageFormat::Unknown},
      {"nothing to run", TargetSystem::Windows, {{"README.txt", "x"}},
       "binary for the current target not found in the archive", PackageFormat::Unknown},
      {"only in a subfolder", TargetSystem::Windows, {{"sub/setup.exe", pe_bytes()}},
       "binary for the current target not found in the archive", PackageFormat::Unknown},
      {"empty archive", TargetSystem::Windows, {}, "binary for the current target not found in the archive",
       PackageFormat::Unknown},
  };
  for (const auto& c : cases) {
    auto plan = prepare_install(make_zip(c.entries), context(c.system));
    if (c.format == PackageFormat::Unknown) {
      ASSERT_FALSE(plan) << c.name;
      EXPECT_EQ(plan.error(), c.installer) << c.name;
      continue;
    }
    ASSERT_TRUE(plan) << c.name << ": " << plan.error();
    // An installer from an archive keeps its own name, whereas a bare package is renamed to the
    // Tunora-1.0.1-installer form.
    EXPECT_EQ(plan.value().installer.filename(), c.installer) << c.name;
    EXPECT_EQ(plan.value().format, c.format) << c.name;
    EXPECT_TRUE(plan.value().installer.parent_path().filename().string().starts_with("Tunora-1.0.1-updater-"));
    // Files beside the installer must be unpacked with it and unchanged. Folder entries are
    // skipped, as they have no content to read.
    for (const auto& [name, content] : c.entries)
      if (!name.ends_with("/")) {
        EXPECT_EQ(read_all(plan.value().installer.parent_path() / name), content) << name;
      }
  }
}

TEST_F(UpdateInstall, RefusesEntriesThatLeaveTheFolderAndWritesNothing) {
  // Backslashes and drive letters are refused on any host, even where they are ordinary characters
  // in a file name. In "sub/../../evil.exe" the first step up only cancels sub and the second one
  // leaves the folder, so a harmless beginning proves nothing.
  for (const char* name : {"../evil.exe", "sub/../../evil.exe", "..\\evil.exe", "a\\..\\..\\evil.exe", "/tmp/evil.exe",
                           "\\evil.exe", "C:\\evil.exe", "C:evil.exe", "..", "./"}) {
    // The bad entry comes last: the check must come before any file is written.
    const std::string archive = make_zip({{"setup.exe", pe_bytes()}, {name, pe_bytes()}});
    const fs::path dir = root_ / "out";
    fs::create_directory(dir);
    auto r = extract_zip(archive, dir, kMaxPackageBytes);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), std::string("the update archive entry \"") + name + "\" points outside its folder");
    // Just the empty folder remains: not even setup.exe, the good entry before the bad one, was
    // written.
    EXPECT_EQ(tree(), std::vector<std::string>{"out"}) << name;
    fs::remove_all(dir);
  }
  // The same rule through the public path. The updater's folder lies directly under root_, so an
  // entry that climbed one level would land exactly where the last check looks.
  auto plan = prepare_install(make_zip({{"../evil.exe", pe_bytes()}}), context());
  ASSERT_FALSE(plan);
  EXPECT_FALSE(fs::exists(root_ / "evil.exe"));
}

TEST_F(UpdateInstall, RefusesOversizedArchivesAndUnknownPackages) {
  const fs::path dir = root_ / "out";
  fs::create_directory(dir);
  // Each file of 600 bytes fits the limit of 1000 alone, but the two make 1200: the limit applies
  // to the sum. The folder stays empty, so the first file is not written before the total is
  // known.
  auto big = extract_zip(make_zip({{"a.exe", std::string(600, 'a')}, {"b.exe", std::string(600, 'b')}}), dir, 1000);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "the update archive unpacks to more than its size limit");
  EXPECT_TRUE(fs::is_empty(dir));

  const std::string zip = make_zip({{"setup.exe", pe_bytes()}});
  // Losing 10 bytes damages the directory record at the end, while the start still marks the data
  // as a ZIP. It is therefore taken for an archive and fails when it is opened.
  auto cut = prepare_install(zip.substr(0, zip.size() - 10), context());
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().starts_with("the update archive could not be read: ")) << cut.error();

  EXPECT_EQ(tree(), std::vector<std::string>{"out"});  // failures leave no folder behind
}

TEST_F(UpdateInstall, EachSystemTakesOnlyItsOwnKindOfPackage) {
  const std::string not_found = "binary for the current target not found in the archive";
  // The two errors belong to different stages. In an archive the extension decides first, and no
  // suitable name gives not_found. The content is then checked against the name, so an MSI package
  // called setup.exe is refused although Windows installs both kinds. A bare package has no name
  // to go by and is judged by content alone.
  const struct {
    const char* name;
    TargetSystem system;
    std::string package;
    std::string error;
  } cases[] = {
      {"plain text on Windows", TargetSystem::Windows, "plain text", "invalid updater binary format"},
      {"plain text on Linux", TargetSystem::Linux, "plain text", "invalid updater binary format"},
      {"Debian package on Windows", TargetSystem::Windows, kDeb, "invalid updater binary format"},
      {"Windows executable on Linux", TargetSystem::Linux, pe_bytes(), "invalid updater binary format"},
      {"MSI package on Linux", TargetSystem::Linux, kMsi, "invalid updater binary format"},
      {"ZIP holding an executable, on Linux", TargetSystem::Linux, make_zip({{"setup.exe", pe_bytes()}}), not_found},
      {"ZIP holding an MSI package, on Linux", TargetSystem::Linux, make_zip({{"tunora.msi", kMsi}}), not_found},
      {"ZIP holding a Debian package, on Windows", TargetSystem::Windows, make_zip({{"tunora.deb", kDeb}}), not_found},
      {"executable named as a Debian package, on Linux", TargetSystem::Linux, make_zip({{"tunora.deb", pe_bytes()}}),
       "invalid updater binary format"},
      {"Debian package named as an executable, on Windows", TargetSystem::Windows,
       make_zip({{"setup.exe", kDeb}}), "invalid updater binary format"},
      {"MSI package named as an executable, on Windows", TargetSystem::Windows, make_zip({{"setup.exe", kMsi}}),
       "invalid updater binary format"},
  };
  for (const auto& c : cases) {
    auto r = prepare_install(c.package, context(c.system));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    EXPECT_EQ(tree(), std::vector<std::string>{}) << c.name;  // nothing left to hand to an opener
  }
  // Zip is false for both systems because an archive is only a container; what it holds is judged
  // after unpacking.
  for (const auto& [format, on_linux, on_windows] : {std::tuple{PackageFormat::Deb, true, false},
                                               {PackageFormat::Nsis, false, true}, {PackageFormat::Msi, false, true},
                                               {PackageFormat::Zip, false, false}, {PackageFormat::Unknown, false, false}}) {
    EXPECT_EQ(installs(TargetSystem::Linux, format), on_linux);
    EXPECT_EQ(installs(TargetSystem::Windows, format), on_windows);
  }
}

TEST(UpdateDownload, StatusErrorSizeCapAndFileName) {
  EXPECT_EQ(download_status_error(404, "Not Found"), "Download request failed with status: 404 Not Found");
  // Without a reason phrase the text ends at the number, with no trailing blank.
  EXPECT_EQ(download_status_error(599, ""), "Download request failed with status: 599");
  EXPECT_EQ(package_too_large_error(), "the update package is larger than 256 MiB");
  // The query and fragment are cut off before the last slash is looked for, otherwise
  // token=a/b.deb would supply the name. Escapes are decoded after the split, so a%2Fb.deb becomes
  // "a/b.deb": the result can hold a slash and is not a plain file name in every case. Broken
  // escapes such as %zz stay as they are, and an address without a file part gives an empty name.
  for (const auto& [url, name] : std::initializer_list<std::pair<const char*, const char*>>{
           {"https://dl.example/1.0.1/tunora_1.0.1_amd64.deb", "tunora_1.0.1_amd64.deb"},
           {"https://dl.example/tunora.deb?token=a/b.deb#c/d.deb", "tunora.deb"},
           {"https://dl.example/Tunora%20Setup%201.0.1.exe", "Tunora Setup 1.0.1.exe"},
           {"https://dl.example/a%2Fb.deb", "a/b.deb"},
           {"https://dl.example/odd%zz%4.deb", "odd%zz%4.deb"},
           {"https://dl.example/", ""},
           {"https://dl.example", ""},
       })
    EXPECT_EQ(package_file_name(url), name) << url;
}

}  // namespace
}  // namespace tunora::updater
