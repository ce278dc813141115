// The Windows platform layer's files, folders, error texts, random bytes and big-stack thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "platform/platform.h"
#include "support.h"

namespace tunora::platform {
namespace {

using test::ScratchDir;

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::filesystem::path> entries(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) out.push_back(entry.path().filename());
  return out;
}

TEST(PlatformWindowsFolders, KnownFoldersJoinedWithTheIdentifier) {
  auto roaming = app_data_dir("com.velmark.tunora");
  auto local = cache_dir("com.velmark.tunora");
  ASSERT_TRUE(roaming) << roaming.error();
  ASSERT_TRUE(local) << local.error();
  EXPECT_EQ(roaming.value().filename(), "com.velmark.tunora");
  EXPECT_EQ(local.value().filename(), "com.velmark.tunora");
  // The two known folders as the environment names them for the user.
  EXPECT_TRUE(std::filesystem::equivalent(roaming.value().parent_path(), _wgetenv(L"APPDATA")));
  EXPECT_TRUE(std::filesystem::equivalent(local.value().parent_path(), _wgetenv(L"LOCALAPPDATA")));
  EXPECT_NE(roaming.value(), local.value());
  EXPECT_TRUE(roaming.value().is_absolute());

  // Identifiers are UTF-8, whatever the system's code page.
  auto serbian = app_data_dir("Pokaži");
  ASSERT_TRUE(serbian);
  EXPECT_EQ(serbian.value().filename().wstring(), L"Poka\u017Ei");

  EXPECT_TRUE(std::filesystem::is_directory(temp_dir())) << temp_dir();
}

TEST(PlatformWindowsErrors, SystemMessageWithTheCode) {
  for (int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_ALREADY_EXISTS}) {
    const std::string text = os_error_text(code);
    const std::string suffix = " (os error " + std::to_string(code) + ")";
    ASSERT_GT(text.size(), suffix.size()) << text;
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
    // The system's line break is gone: the text is one line.
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text[text.size() - suffix.size() - 1], ' ') << text;
  }
  const std::string unknown = os_error_text(0x7654321);
  EXPECT_EQ(unknown, "Unknown error (os error 124076833)");
}

TEST(PlatformWindowsRandom, FillsEveryByteAndDiffersBetweenCalls) {
  std::vector<unsigned char> a(4096, 0), b(4096, 0);
  ASSERT_TRUE(random_bytes(a));
  ASSERT_TRUE(random_bytes(b));
  EXPECT_NE(a, b);
  // 4096 random bytes take (almost surely) every value of a byte.
  EXPECT_EQ(std::set<unsigned char>(a.begin(), a.end()).size(), 256u);
  std::vector<unsigned char> none;
  EXPECT_TRUE(random_bytes(none));
}

TEST(PlatformWindowsReadFile, WholeFileUpToTheCap) {
  ScratchDir dir;
  const auto file = dir.path() / "data.bin";
  const std::string content("line one\r\n\0binary\xff", 19);
  spit(file, content);

  auto read = read_file(file, content.size());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value(), content);

  auto over = read_file(file, content.size() - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "file too large");

  spit(dir.path() / "empty", "");
  auto empty = read_file(dir.path() / "empty", 0);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty.value(), "");
}

TEST(PlatformWindowsReadFile, RefusesFoldersAndDevicesAndReportsMissingFiles) {
  ScratchDir dir;
  auto folder = read_file(dir.path(), 1024);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "not a regular file");

  // The null device opens like a file but is none.
  auto device = read_file(L"\\\\.\\NUL", 1024);
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error(), "not a regular file");

  auto missing = read_file(dir.path() / "missing.txt", 1024);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), os_error_text(ERROR_FILE_NOT_FOUND));
}

TEST(PlatformWindowsCreateNoReplace, PlacesANewFileAndLeavesNoTemporaryFile) {
  ScratchDir dir;
  const auto file = dir.path() / "installation-id.txt";
  auto placed = create_file_no_replace(file, "first");
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(placed.value(), Placed::Done);
  EXPECT_EQ(slurp(file), "first");
  EXPECT_EQ(entries(dir.path()), std::vector<std::filesystem::path>{"installation-id.txt"});
}

TEST(PlatformWindowsCreateNoReplace, AnExistingOrNewlyAppearedFileIsKept) {
  // The file is there by the time the new one would be linked into place: the link step
  // (not an earlier look) refuses to replace it.
  ScratchDir dir;
  const auto file = dir.path() / "installation-id.txt";
  spit(file, "theirs");
  auto placed = create_file_no_replace(file, "ours");
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(placed.value(), Placed::Exists);
  EXPECT_EQ(slurp(file), "theirs");
  EXPECT_EQ(entries(dir.path()), std::vector<std::filesystem::path>{"installation-id.txt"});
}

TEST(PlatformWindowsCreateNoReplace, MissingFolderFailsWithTheSystemText) {
  ScratchDir dir;
  auto placed = create_file_no_replace(dir.path() / "no-such-folder" / "file.txt", "x");
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error(), os_error_text(ERROR_PATH_NOT_FOUND));
}

TEST(PlatformWindowsPrivateDir, NewFolderEachTimeAndNewFilesNeverReplace) {
  ScratchDir dir;
  auto a = make_private_dir(dir.path(), "Tunora-1.2.0-updater-");
  auto b = make_private_dir(dir.path(), "Tunora-1.2.0-updater-");
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_NE(a.value(), b.value());
  EXPECT_TRUE(std::filesystem::is_directory(a.value()));
  EXPECT_TRUE(a.value().filename().string().starts_with("Tunora-1.2.0-updater-"));

  const auto installer = a.value() / "Tunora-1.2.0-installer.exe";
  const std::vector<unsigned char> bytes{'M', 'Z', 0, 1};
  ASSERT_TRUE(write_new_file(installer, bytes));
  EXPECT_EQ(slurp(installer), std::string("MZ\0\1", 4));
  auto again = write_new_file(installer, bytes);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), os_error_text(ERROR_FILE_EXISTS));

  auto nowhere = make_private_dir(dir.path() / "missing", "x-");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(), os_error_text(ERROR_PATH_NOT_FOUND));
}

TEST(PlatformWindowsBigStack, WorkRunsOnAThreadWithTheRequestedStack) {
  constexpr size_t kStack = 8u << 20;
  ULONG_PTR low = 0, high = 0;
  DWORD thread = 0;
  auto ran = run_on_big_stack(kStack, [&] {
    GetCurrentThreadStackLimits(&low, &high);
    thread = GetCurrentThreadId();
    // Touch most of the stack: a default-sized one would overflow here.
    volatile unsigned char big[6u << 20];
    big[0] = 1;
    big[sizeof big - 1] = 2;
    EXPECT_EQ(big[0] + big[sizeof big - 1], 3);
  });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_GE(high - low, kStack);
  EXPECT_NE(thread, GetCurrentThreadId());

  EXPECT_THROW((void)run_on_big_stack(kStack, [] { throw std::runtime_error("inside"); }), std::runtime_error);
}

TEST(PlatformWindowsExecutable, CurrentExecutableIsTheTestProgram) {
  auto exe = current_executable();
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_EQ(exe.value().filename(), "tunora_windows_tests.exe");
  EXPECT_TRUE(std::filesystem::exists(exe.value()));
}

}  // namespace
}  // namespace tunora::platform
