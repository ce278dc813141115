// ZIP update packages on Windows (zlib): stored and deflated entries written under UTF-8 names,
// and hostile archives refused before anything is written: names that leave the folder or name
// devices, sizes, checksums, methods and flags that lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "lib/updater/download.h"
#include "lib/updater/install.h"
#include "platform/platform.h"
#include "platform/windows/wide.h"
#include "support.h"
#include "zip_writer.h"

namespace tunora::updater {
namespace {

namespace fs = std::filesystem;
using platform::win::narrow;
using platform::win::widen;
using test::ZipEntry;

// Builds archives in memory with make_zip, some of them wrong on purpose, and checks what
// extract_zip writes into a scratch folder and which error it gives. The refusal tests go through
// tables with a new folder for each row, and that folder must still be empty afterwards. Bad
// entries are placed behind a good one, so a check made only while writing would leave the good
// file behind and be caught. The last test goes through prepare_install, which unpacks a package
// and names the installer in it.
std::string content_of(const fs::path& file) {
  auto bytes = platform::read_file(file, 1024 * 1024);
  // A failed read becomes text that matches no expected content, so the comparison fails and shows
  // the reason.
  return bytes ? bytes.value() : std::string("(unreadable: " + bytes.error() + ")");
}

// Everything below `dir`, as UTF-8 relative paths with "/".
std::vector<std::string> tree(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Converted from the wide form, because the path's narrow string on Windows would go through
    // the ANSI code page.
    std::string name = narrow(fs::relative(e.path(), dir).wstring());
    std::replace(name.begin(), name.end(), '\\', '/');
    out.push_back(name);
  }
  // The order in which a directory is walked is not specified, so the list is sorted for
  // comparison.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ZipExtract, WritesStoredAndDeflatedEntriesUnderTheirUtf8Names) {
  test::ScratchDir scratch;
  // Letters outside the ANSI code page: a path made through it would come out as "?".
  const std::string folder = "\xD0\x82urdevac \xD0\xB6";                 // "Ђurdevac ж"
  const std::string file = folder + "/\xC4\x87iri\xC4\x8D.txt";           // "ćirič.txt"
  const std::string text(5000, 'x');
  // The first entry is stored, the long text is deflated, and a name ending in "/" makes a folder.
  // The last three only resemble devices: CONSOLE is longer than CON, and the numbered ports count
  // from 1 to 9.
  const auto archive = test::make_zip({ZipEntry("setup.exe", "MZ stored").stored(),
                                       {file, text},
                                       {"empty/", ""},
                                       {"CONSOLE.exe", "not a device"},
                                       {"lpt10.txt", "nor this"},
                                       {"COM0", "nor this"}});
  ASSERT_TRUE(extract_zip(archive, scratch.path(), kMaxPackageBytes));
  // Sorted by bytes: capitals come before small letters, and the folder's first byte, 0xD0, comes
  // after both.
  EXPECT_EQ(tree(scratch.path()), (std::vector<std::string>{"COM0", "CONSOLE.exe", "empty", "lpt10.txt", "setup.exe",
                                                            folder, file}));
  EXPECT_EQ(content_of(scratch.path() / "setup.exe"), "MZ stored");
  // widen() turns the UTF-8 into UTF-16 before a path is made of it.
  EXPECT_EQ(content_of(scratch.path() / widen(folder) / widen("\xC4\x87iri\xC4\x8D.txt")), text);
}

TEST(ZipExtract, RefusesNamesThatLeaveTheFolderOrNameDevicesAndWritesNothing) {
  // A device is recognised by the part before the first dot, without its trailing spaces and in
  // any letter case: "lpt9 . log" is still lpt9, and "sub/Nul .exe" is Nul.
  const struct {
    const char* name;
    // "PRN." also ends in a dot but is reported as a device, so that complaint comes before the
    // one about changed names. Windows drops dots and spaces at the end of a name, so "setup.exe."
    // would be written under another name than the archive gives.
    const char* complaint;
  } cases[] = {
      {"../evil.exe", "points outside its folder"},
      {"sub/../../evil.exe", "points outside its folder"},
      {"..\\evil.exe", "points outside its folder"},
      {"/evil.exe", "points outside its folder"},
      {"\\evil.exe", "points outside its folder"},
      {"C:\\evil.exe", "points outside its folder"},
      {"C:evil.exe", "points outside its folder"},
      {"evil.exe:stream", "points outside its folder"},
      {".. /evil.exe", "points outside its folder"},   // Windows opens ".. " as ".."
      {"sub\\...\\evil.exe", "points outside its folder"},
      {"./", "points outside its folder"},
      {"CON", "names a device"},
      {"con.txt", "names a device"},
      {"sub/Nul .exe", "names a device"},
      {"aux.tar.gz", "names a device"},
      {"PRN.", "names a device"},
      {"COM1", "names a device"},
      {"lpt9 . log", "names a device"},
      {"setup.exe.", "has a name Windows changes"},
      {"sub /setup.exe", "has a name Windows changes"},
  };
  for (const auto& c : cases) {
    test::ScratchDir scratch;
    // The bad entry comes last: the check must come before any file is written.
    auto r = extract_zip(test::make_zip({{"setup.exe", "MZ"}, {c.name, "MZ"}}), scratch.path(), kMaxPackageBytes);
    ASSERT_FALSE(r) << c.name;
    // The message repeats the name as the archive has it, with backslashes and spaces unchanged.
    EXPECT_EQ(r.error(), std::string("the update archive entry \"") + c.name + "\" " + c.complaint);
    EXPECT_TRUE(fs::is_empty(scratch.path())) << c.name;
  }
  test::ScratchDir scratch;
  // Flags of 0 leave out the UTF-8 mark, and a lone 0xE9 before a dot is not valid UTF-8 either.
  auto latin1 = extract_zip(test::make_zip({ZipEntry("caf\xE9.exe", "MZ").with_flags(0)}), scratch.path(), kMaxPackageBytes);
  ASSERT_FALSE(latin1);
  EXPECT_EQ(latin1.error(), "an update archive entry's name is not UTF-8");
}

TEST(ZipExtract, RefusesArchivesWhoseFieldsLieAndWritesNothing) {
  // Declared as 100 bytes in its row, so the sum of declared sizes passes the limit and the excess
  // shows while inflating.
  const std::string big(4000, 'b');
  // Cutting off 10 bytes breaks the record at the archive's end. Putting 10 bytes in front leaves
  // that record whole, but the directory then lies 10 bytes behind the place it gives.
  const std::string good = test::make_zip({{"setup.exe", "MZ"}});
  // In the first row each entry fits the limit of 1000, but 600 + 600 = 1200 does not. The entry
  // declaring 900 stays under it, so the shortage itself is reported.
  const struct {
    const char* what;
    // Flags 0x801 are the UTF-8 mark 0x800 plus bit 0, which marks encryption. Method 8 is
    // deflate, and 0xFF begins with a block type that deflate reserves, so inflating fails at
    // once.
    std::string archive;
    std::string error;
  } cases[] = {
      {"declared sizes over the limit",
       test::make_zip({{"a.exe", std::string(600, 'a')}, {"b.exe", std::string(600, 'b')}}),
       "the update archive unpacks to more than its size limit"},
      {"inflates to more than declared", test::make_zip({{"setup.exe", "MZ"}, ZipEntry("b.bin", big).declaring_size(100)}),
       "an entry is longer than declared"},
      {"inflates to less than declared", test::make_zip({{"setup.exe", "MZ"}, ZipEntry("b.bin", std::string(100, 's')).declaring_size(900)}),
       "an entry is shorter than declared"},
      {"stored sizes disagree", test::make_zip({{"setup.exe", "MZ"}, ZipEntry("b.bin", "abc").stored().declaring_size(2)}),
       "a stored entry's sizes disagree"},
      {"wrong checksum", test::make_zip({{"setup.exe", "MZ"}, ZipEntry("b.bin", std::string(100, 'c')).with_crc(1234)}),
       "an entry's checksum does not match its content"},
      {"encrypted", test::make_zip({{"setup.exe", "MZ"}, ZipEntry("b.bin", "abc").stored().with_flags(0x801)}),
       "encrypted entries are not supported"},
      {"bzip2", test::make_zip({{"setup.exe", "MZ"}, ZipEntry("b.bin", "abc").stored().with_method(12)}),
       "compression method 12 is not supported"},
      {"deflate data that is not", test::make_zip({{"setup.exe", "MZ"}, ZipEntry("b.bin", "\xFF\xFF\xFF").stored().with_method(8)}),
       "an entry's compressed data is damaged"},
      {"cut short", good.substr(0, good.size() - 10), "not a ZIP archive"},
      {"central directory moved", good.substr(0, 10) + good, "the central directory is damaged"},
      {"no archive at all", "MZ plain bytes", "not a ZIP archive"},
  };
  for (const auto& c : cases) {
    test::ScratchDir scratch;
    // A limit of 1000 lets small archives go over it.
    auto r = extract_zip(c.archive, scratch.path(), 1000);
    ASSERT_FALSE(r) << c.what;
    // The error about the size limit is a whole sentence; the others are reasons that follow a
    // common beginning.
    const std::string prefix = c.error.starts_with("the update archive") ? "" : "the update archive could not be read: ";
    EXPECT_EQ(r.error(), prefix + c.error) << c.what;
    EXPECT_TRUE(fs::is_empty(scratch.path())) << c.what;
  }
}

TEST(ZipExtract, AZipPackageGivesTheInstallPlanItsInstaller) {
  test::ScratchDir scratch;
  std::string pe(0x80, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  // Offset 0x3C holds the position of the PE header in little-endian order. The bytes after it are
  // zero, so this one byte gives 0x40.
  pe[0x3C] = 0x40;
  // The length is passed because a plain literal would end at its first zero.
  pe.replace(0x40, 4, std::string("PE\0\0", 4));
  InstallContext context{TargetSystem::Windows, "Tunora", "1.2.3", scratch.path(), {}, "C:\\Windows\\System32"};
  // The text file comes first, so the installer cannot be found by taking the first entry.
  auto plan = prepare_install(test::make_zip({{"readme.txt", "hello"}, {"setup.exe", pe}}), context);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan.value().format, PackageFormat::Nsis);
  EXPECT_EQ(plan.value().installer.filename(), "setup.exe");
  // The plan points to a file already unpacked, with its bytes unchanged.
  EXPECT_EQ(content_of(plan.value().installer), pe);
}

}  // namespace
}  // namespace tunora::updater
