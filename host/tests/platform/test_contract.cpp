// What platform.h promises on every system, on real folders and processes. The Linux build runs
// these against the POSIX implementation, the Windows build (under Wine) against the Windows
// one; what only one system promises stays in that system's tests (tests/platform/test_*.cpp,
// host/windows/tests/).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace tunora::platform {
namespace {

namespace fs = std::filesystem;

// ENOENT and ERROR_FILE_NOT_FOUND are both 2.
constexpr int kFileNotFound = 2;

// Gives each test a new folder, made by the platform's own make_private_dir. If that fails, the
// assertion in SetUp keeps the test body from running on an empty root_.
class PlatformContract : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = make_private_dir(temp_dir(), "tunora-contract-");
    ASSERT_TRUE(dir) << dir.error();
    root_ = dir.value();
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail a test that has passed.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void write(const fs::path& path, const std::string& content) {
    // Binary mode keeps Windows from turning "\n" into "\r\n", which would upset the exact sizes
    // and contents compared below. The temporary stream closes the file at the end of the
    // statement.
    std::ofstream(path, std::ios::binary) << content;
  }
  std::vector<fs::path> entries() const {
    std::vector<fs::path> names;
    // A directory iterator promises no order, so comparing the result with a list is sound only
    // for a single entry, as the tests here do.
    for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename());
    return names;
  }
  fs::path root_;
};

TEST(PlatformContractFolders, UserFoldersAreTheIdentifierInTwoDifferentPlaces) {
  auto data = app_data_dir("com.velmark.tunora");
  auto cache = cache_dir("com.velmark.tunora");
  ASSERT_TRUE(data) << data.error();
  ASSERT_TRUE(cache) << cache.error();
  EXPECT_EQ(data.value().filename(), "com.velmark.tunora");
  EXPECT_EQ(cache.value().filename(), "com.velmark.tunora");
  EXPECT_TRUE(data.value().is_absolute()) << data.value();
  EXPECT_TRUE(cache.value().is_absolute()) << cache.value();
  EXPECT_NE(data.value(), cache.value());

  // Identifiers are UTF-8, whatever the system's narrow encoding.
  auto serbian = app_data_dir("Pokaži");
  ASSERT_TRUE(serbian) << serbian.error();
  EXPECT_EQ(serbian.value().filename(), fs::path(u8"Pokaži"));

  EXPECT_TRUE(fs::is_directory(temp_dir())) << temp_dir();
}

TEST(PlatformContractErrors, SystemMessageOnOneLineWithTheCode) {
  for (int code : {2, 5, 13, 17, 80}) {
    const std::string text = os_error_text(code);
    const std::string suffix = " (os error " + std::to_string(code) + ")";
    // Requires a message in front of the suffix. It must be an ASSERT, because the index computed
    // below would wrap round if the text were no longer than the suffix.
    ASSERT_GT(text.size(), suffix.size()) << text;
    EXPECT_TRUE(text.ends_with(suffix)) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    // Looks at the last character of the message itself, just before the suffix: a system text
    // that ends in a blank or line break has to be trimmed before the code is added.
    EXPECT_NE(text[text.size() - suffix.size() - 1], ' ') << text;
  }
}

TEST(PlatformContractRandom, FillsEveryByteAndDiffersBetweenCalls) {
  // Both start as zeros, so a part left unfilled would show as missing values. The chance that
  // 4096 random bytes miss some value is about 256 * (255/256)^4096, or 3 in 100,000.
  std::vector<unsigned char> a(4096, 0), b(4096, 0);
  ASSERT_TRUE(random_bytes(a));
  ASSERT_TRUE(random_bytes(b));
  EXPECT_NE(a, b);
  // 4096 random bytes take (almost surely) every value of a byte.
  EXPECT_EQ(std::set<unsigned char>(a.begin(), a.end()).size(), 256u);
  // An empty request is a success and not an error.
  std::vector<unsigned char> none;
  EXPECT_TRUE(random_bytes(none));
}

TEST_F(PlatformContract, ReadsAWholeFileUpToTheCap) {
  // The explicit length carries the text past its embedded zero byte. It counts the 18 bytes
  // written out and the literal's own terminating zero.
  const std::string content("line one\r\n\0binary\xff", 19);
  write(root_ / "data.bin", content);
  auto read = read_file(root_ / "data.bin", content.size());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value(), content);

  // One byte below the file's size: the read must fail as a whole and not return the first 18
  // bytes. A cap equal to the size was accepted above.
  auto over = read_file(root_ / "data.bin", content.size() - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "file too large");

  // The boundary at zero: an empty file fits a cap of 0.
  write(root_ / "empty", "");
  auto empty = read_file(root_ / "empty", 0);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty.value(), "");

  auto missing = read_file(root_ / "missing.txt", 1024);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), os_error_text(kFileNotFound));
  // A folder is refused; the text is the system's (see the systems' own tests).
  EXPECT_FALSE(read_file(root_, 1024));
}

TEST_F(PlatformContract, CreatesWithoutReplacingAndLeavesNoTemporaryFile) {
  const fs::path file = root_ / "installation-id.txt";
  auto first = create_file_no_replace(file, "first");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first.value(), Placed::Done);
  EXPECT_EQ(read_file(file, 64).value(), "first");
  // The folder holds the finished file alone, so whatever was used to prepare it is gone. The same
  // is checked below after the refused attempt.
  EXPECT_EQ(entries(), std::vector<fs::path>{"installation-id.txt"});

  // The file is there by the time the new one would be linked into place: the link step (not
  // an earlier look) refuses to replace it.
  auto second = create_file_no_replace(file, "second");
  ASSERT_TRUE(second) << second.error();
  // An existing file is a normal outcome with a value of its own, so a caller can tell it from a
  // real failure such as the missing folder at the end.
  EXPECT_EQ(second.value(), Placed::Exists);
  EXPECT_EQ(read_file(file, 64).value(), "first");
  EXPECT_EQ(entries(), std::vector<fs::path>{"installation-id.txt"});

  EXPECT_FALSE(create_file_no_replace(root_ / "no-such-folder" / "file.txt", "x"));
}

TEST_F(PlatformContract, PrivateFoldersAreNewEachTimeAndNewFilesNeverReplace) {
  // Same parent and same prefix twice: the function has to add a part that differs and may not
  // hand out an existing folder.
  auto a = make_private_dir(root_, "Tunora-1.2.0-updater-");
  auto b = make_private_dir(root_, "Tunora-1.2.0-updater-");
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_NE(a.value(), b.value());
  EXPECT_TRUE(fs::is_directory(a.value()));
  EXPECT_EQ(a.value().parent_path(), root_);
  EXPECT_TRUE(a.value().filename().string().starts_with("Tunora-1.2.0-updater-")) << a.value();
  // The parent must already exist; it is not created on the way.
  EXPECT_FALSE(make_private_dir(root_ / "missing", "x-"));

  const fs::path installer = a.value() / "Tunora-1.2.0-installer.exe";
  // Contains a zero byte, so a write that treated the data as a C string would stop after "MZ".
  // The comparison below gives the length 4 for the same reason.
  const std::vector<unsigned char> bytes{'M', 'Z', 0, 1};
  ASSERT_TRUE(write_new_file(installer, bytes));
  EXPECT_EQ(read_file(installer, 64).value(), std::string("MZ\0\1", 4));
  const std::vector<unsigned char> other{'x'};
  // Here an existing file is an error, unlike with create_file_no_replace, and the next line
  // checks that its content was left alone.
  EXPECT_FALSE(write_new_file(installer, other));
  EXPECT_EQ(read_file(installer, 64).value(), std::string("MZ\0\1", 4));
}

TEST(PlatformContractThreads, RunsWorkOnABigStackOfAnotherThread) {
  std::size_t used = 0;
  std::thread::id thread;
  // The work writes to locals of this test by reference, and they are read right after the call,
  // so run_on_big_stack must not return before the work is done.
  auto ran = run_on_big_stack(8u << 20, [&] {
    thread = std::this_thread::get_id();
    // volatile keeps the two writes below from being optimised away; they touch both ends of the 6
    // MiB, so the stack really has to be that large.
    volatile char big[6u << 20];   // needs most of the 8 MiB asked for
    big[0] = 1;
    big[sizeof big - 1] = 2;
    // Reads the array back: big[0] is 1, so the sum is 6 MiB + 1 - 1, which is the value expected
    // below.
    used = sizeof big + big[0] - 1;
  });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(used, 6u << 20);
  EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(PlatformContractProcess, NamesTheRunningExecutable) {
  auto self = current_executable();
  ASSERT_TRUE(self) << self.error();
  EXPECT_TRUE(self.value().is_absolute()) << self.value();
  EXPECT_TRUE(fs::is_regular_file(self.value())) << self.value();
}

// Writes to stderr because a death test matches its pattern against the child's stderr.
void say_exit_handler_ran() { std::fputs("exit handler ran\n", stderr); }

TEST(PlatformContractProcessDeathTest, EndsAtOnceWithTheCode) {
  // In this style the child starts the test program afresh and runs just this test, instead of
  // continuing from a fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int code : {0, 7}) {
    // The block runs in the child, so the exit handler is registered there and not in the test
    // process. "ending" proves that the block got as far as end_process; the absent handler text
    // proves that the process ended without the normal exit steps. Code 0 is tried too, since a
    // successful end must be just as abrupt.
    EXPECT_EXIT(
        {
          std::atexit(say_exit_handler_ran);
          std::fputs("ending\n", stderr);
          std::fflush(stderr);
          end_process(code);
        },
        ::testing::ExitedWithCode(code), ::testing::AllOf(::testing::HasSubstr("ending"),
                                                          ::testing::Not(::testing::HasSubstr("exit handler ran"))))
        << code;
  }
}

TEST(QuoteWindowsArgument, ExactQuotedForms) {
  // Quotes are added only where needed: for blanks, for embedded quotes, and for the empty
  // argument, which would otherwise vanish from the command line. Backslashes are doubled only in
  // front of a quote, so "dir \" ends in two of them before the closing quote while "a\b" is
  // unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "a\\b"},                   // backslashes without a quote stay as they are
      {"dir \\", "\"dir \\\\\""},          // doubled before the closing quote
      {"x\\\"y", "\"x\\\\\\\"y\""},        // one backslash and a quote: three and the quote
  };
  for (const auto& [arg, quoted] : cases) EXPECT_EQ(quote_windows_argument(arg), quoted) << arg;
}

}  // namespace
}  // namespace tunora::platform
