// The installer-kind marker: target keys from it, and the packaging tool rewriting it in a copy
// of a real executable (this test program, which carries the marker like the product does).
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "lib/updater/installer_kind.h"

namespace tunora::updater {
namespace {

namespace fs = std::filesystem;

TEST(InstallerKind, TargetKeysFollowTheMarker) {
  EXPECT_EQ(current_target_keys(), (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
  EXPECT_EQ(target_keys("windows", "x86_64", installer_kind_name("NSS")),
            (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  const std::pair<const char*, const char*> kinds[] = {{"MSI", "msi"}, {"DEB", "deb"}, {"RPM", "rpm"}, {"APP", "app"}};
  for (const auto& [letters, name] : kinds) EXPECT_EQ(installer_kind_name(letters), name);
  for (const char* letters : {"XYZ", "nss", "", "NSSS"}) EXPECT_EQ(installer_kind_name(letters), std::nullopt);
  EXPECT_EQ(target_keys("windows", "x86_64", installer_kind_name("___")), std::vector<std::string>{"windows-x86_64"});
}

TEST(InstallerKind, PatchNeedsExactlyOneMarker) {
  // The marker text is built in pieces so that this source adds no copy of it to the program.
  const std::string marker = std::string("TUNORA-INSTALLER-") + "KIND==";
  std::string image = "\x7f" "ELF...." + marker + "DEB....";
  ASSERT_TRUE(patch_installer_kind(image, "MSI"));
  EXPECT_EQ(image, "\x7f" "ELF...." + marker + "MSI....");
  for (const char* bad : {"msi", "MS", "MSIX", "M1I"}) EXPECT_FALSE(patch_installer_kind(image, bad)) << bad;

  std::string none = "no marker here";
  EXPECT_EQ(patch_installer_kind(none, "MSI").error(), "the installer-kind marker was not found in the executable");
  std::string twice = marker + "DEB" + marker + "DEB";
  EXPECT_EQ(patch_installer_kind(twice, "MSI").error(),
            "the installer-kind marker occurs more than once in the executable");
  std::string cut = "...." + marker + "DE";
  EXPECT_FALSE(patch_installer_kind(cut, "MSI"));
}

// Prints this program's target keys when asked to by the test below, which runs a patched copy.
TEST(InstallerKind, PrintKeysForPatchedCopy) {
  if (!std::getenv("TUNORA_PRINT_TARGET_KEYS")) GTEST_SKIP() << "only in a patched copy";
  for (const auto& key : current_target_keys()) std::printf("key=%s\n", key.c_str());
}

TEST(InstallerKind, ToolRewritesTheMarkerInACopyOfTheExecutable) {
  char pattern[] = "/tmp/tunora-kind-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const fs::path dir = pattern;
  const fs::path copy = dir / "patched";
  const fs::path self = fs::read_symlink("/proc/self/exe");

  const std::string tool = TUNORA_SET_INSTALLER_KIND;
  ASSERT_EQ(std::system(("'" + tool + "' '" + self.string() + "' '" + copy.string() + "' RPM").c_str()), 0);
  EXPECT_NE(std::system(("'" + tool + "' '" + self.string() + "' '" + (dir / "x").string() + "' XYZ 2>/dev/null").c_str()), 0);

  const std::string run = "TUNORA_PRINT_TARGET_KEYS=1 '" + copy.string() +
                          "' --gtest_filter=InstallerKind.PrintKeysForPatchedCopy 2>&1";
  std::string output;
  if (FILE* pipe = popen(run.c_str(), "r")) {
    std::array<char, 4096> buffer;
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    EXPECT_EQ(pclose(pipe), 0) << output;
  }
  EXPECT_NE(output.find("key=linux-x86_64-rpm\nkey=linux-x86_64\n"), std::string::npos) << output;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tunora::updater
