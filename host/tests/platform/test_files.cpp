// The POSIX platform layer's file services on real folders, beyond what every system promises
// (test_contract.cpp): what read_file refuses and with which texts, the folder flushed with a
// new name, and private folders' mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {
std::mutex synced_mutex;
std::vector<std::string> synced_folders;   // every folder this program flushed, in order
}  // namespace

// Every fsync of this test program passes here (the program's own definition comes before the C
// library's) and notes the folders it flushes, then does the real one.
extern "C" int fsync(int fd) {
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    if (n > 0) {
      std::lock_guard lock(synced_mutex);
      synced_folders.emplace_back(target, static_cast<size_t>(n));
    }
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace tunora::platform {
namespace {

namespace fs = std::filesystem;

class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = make_private_dir(temp_dir(), "tunora-platform-");
    ASSERT_TRUE(dir) << dir.error();
    root_ = dir.value();
  }
  void TearDown() override { fs::remove_all(root_); }
  void write(const fs::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  fs::path root_;
};

TEST_F(PlatformFiles, ReadsOnlyRegularFiles) {
  write(root_ / "file", "hello");
  fs::create_symlink(root_ / "file", root_ / "link");
  fs::create_symlink("/dev/zero", root_ / "zero");   // endless: followed, it would fill memory
  fs::create_directory(root_ / "dir");
  ASSERT_EQ(mkfifo((root_ / "fifo").c_str(), 0600), 0);   // no writer: must not block
  const std::pair<const char*, const char*> refused[] = {
      {"link", "Too many levels of symbolic links (os error 40)"},
      {"zero", "Too many levels of symbolic links (os error 40)"},
      {"dir", "Is a directory (os error 21)"},
      {"fifo", "not a regular file"},
      {"missing", "No such file or directory (os error 2)"},
  };
  for (const auto& [name, text] : refused) {
    auto read = read_file(root_ / name, 1024);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error(), text) << name;
  }
  EXPECT_FALSE(read_file("/dev/null", 1024));
  EXPECT_EQ(read_file("/dev/zero", 1024).error(), "not a regular file");
}

TEST_F(PlatformFiles, FlushesTheFolderOfANewNameAndKeepsFoldersPrivate) {
  const fs::path path = root_ / "id.txt";
  const auto folder_synced = [&] {
    std::lock_guard lock(synced_mutex);
    return std::find(synced_folders.begin(), synced_folders.end(), root_.string()) != synced_folders.end();
  };
  ASSERT_FALSE(folder_synced());
  auto first = create_file_no_replace(path, "one");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first.value(), Placed::Done);
  EXPECT_TRUE(folder_synced()) << "the new name must be flushed with its folder";

  const unsigned char bytes[] = {'a', 'b'};
  ASSERT_TRUE(write_new_file(root_ / "new", bytes));
  EXPECT_EQ(write_new_file(root_ / "new", bytes).error(), "File exists (os error 17)");

  struct stat info;
  ASSERT_EQ(stat(root_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace tunora::platform
