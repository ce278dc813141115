// The installation identity store on real folders: first and later runs, what a file may hold,
// failures, and several processes starting at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <fstream>
#include <regex>
#include <sstream>

#include "lib/installation_id.h"
#include "test_http_server.h"

namespace tunora {
namespace {

namespace fs = std::filesystem;

// Runs the installation id store against a fresh folder under /tmp for each test and compares its
// answers with the bytes on disk. SetUp makes only the root, so a test that needs the data folder
// beforehand creates it itself or calls write, and TearDown removes the whole tree. Tests either
// pass dir() straight to load_or_create_installation_id or steer get_installation_id through
// environment variables. Two tests fork: one to drop root's rights, one to race eight first runs
// against each other.
class InstallationId : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so the pattern has to be a writable array.
    char pattern[] = "/tmp/tunora-id-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    root_ = pattern;
    // mkdtemp creates the folder with mode 0700. Others need search permission here, because the
    // read-only test looks into it as a different user.
    chmod(root_.c_str(), 0755);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path dir() const { return root_ / "data" / "com.velmark.tunora"; }
  fs::path file() const { return dir() / "installation-id.txt"; }
  // Binary mode keeps line ends such as \r\n as given, and the temporary stream closes at the end
  // of the statement, so the content is on disk before the store reads it.
  void write(std::string_view content) {
    fs::create_directories(dir());
    std::ofstream(file(), std::ios::binary) << content;
  }
  std::string read() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Everything in the folder but the id file (left-over temporary files).
  std::vector<std::string> others() const {
    std::vector<std::string> names;
    // The iterator throws when the folder does not exist, so call this only once dir() has been
    // created.
    for (const auto& entry : fs::directory_iterator(dir()))
      if (entry.path().filename() != "installation-id.txt") names.push_back(entry.path().filename());
    return names;
  }

  fs::path root_;
};

TEST_F(InstallationId, FirstRunWritesTheIdAndLaterRunsReadIt) {
  auto first = load_or_create_installation_id(dir());
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first.value().first_run);
  EXPECT_TRUE(std::regex_match(first.value().installation_id,
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(read(), first.value().installation_id);  // 36 bytes, no line end
  EXPECT_TRUE(others().empty());

  auto second = load_or_create_installation_id(dir());
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second.value().installation_id, first.value().installation_id);
  EXPECT_FALSE(second.value().first_run);

  fs::remove(file());  // removed by hand: a new installation
  auto third = load_or_create_installation_id(dir());
  ASSERT_TRUE(third);
  EXPECT_TRUE(third.value().first_run);
  EXPECT_NE(third.value().installation_id, first.value().installation_id);
}

TEST_F(InstallationId, UuidBitsAndForm) {
  // All zeros shows which bits are forced on and all ones which are forced off: byte 6 gets 4 as
  // its high digit and byte 8 gets binary 10 as its top bits. In the mixed case 0xde becomes 4e
  // and 0x0f becomes 8f.
  std::array<unsigned char, 16> zeros{}, ones;
  ones.fill(0xFF);
  EXPECT_EQ(format_uuid_v4(zeros), "00000000-0000-4000-8000-000000000000");
  EXPECT_EQ(format_uuid_v4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(format_uuid_v4({0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x0f, 0xed, 0xcb, 0xa9,
                            0x87, 0x65, 0x43, 0x21}),
            "12345678-9abc-4ef0-8fed-cba987654321");
}

TEST_F(InstallationId, AnExistingFileIsAnsweredTrimmedAndNeverRewritten) {
  // Content is not checked for the UUID form, and an empty file yields an empty id, not a new one.
  // Trimming covers Unicode spaces too: U+3000 in front, U+00A0 and U+2028 behind.
  const std::pair<std::string, std::string> cases[] = {
      {"0b7c5c8e-4b8e-4f1e-9a53-2a7f0c1d9e11\r\n", "0b7c5c8e-4b8e-4f1e-9a53-2a7f0c1d9e11"},
      {" \t\r\n\v\f", ""},
      {"\xE3\x80\x80not a uuid at all\xC2\xA0\xE2\x80\xA8", "not a uuid at all"},
      {"", ""},
  };
  for (const auto& [content, id] : cases) {
    write(content);
    auto identity = load_or_create_installation_id(dir());
    ASSERT_TRUE(identity) << identity.error();
    EXPECT_EQ(identity.value().installation_id, id);
    EXPECT_FALSE(identity.value().first_run);
    EXPECT_EQ(read(), content);
  }
}

TEST_F(InstallationId, FailuresCarryTheirOwnText) {
  // The literal is split because a hex escape swallows every hex digit after it, and c and d are
  // hex digits.
  write("ab\xFF" "cd");
  // The second call must fail the same way, which shows that the first did not replace the
  // unreadable file with a new id.
  for (int call = 0; call < 2; ++call) {
    auto identity = load_or_create_installation_id(dir());
    ASSERT_FALSE(identity);
    EXPECT_EQ(identity.error(), "stream did not contain valid UTF-8");
  }
  EXPECT_EQ(read(), "ab\xFF" "cd");

  fs::remove(file());
  fs::create_directory(file());
  auto directory = load_or_create_installation_id(dir());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error(), "Is a directory (os error 21)");

  // A plain file where the folder should be.
  std::ofstream(root_ / "blocker") << "x";
  auto blocked = load_or_create_installation_id(root_ / "blocker" / "com.velmark.tunora");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Not a directory (os error 20)");
}

TEST_F(InstallationId, UnknownPathWithoutAHome) {
  testing::ScopedEnv xdg("XDG_DATA_HOME", nullptr), home("HOME", nullptr);
  auto identity = get_installation_id("com.velmark.tunora");
  ASSERT_FALSE(identity);
  EXPECT_EQ(identity.error(), "unknown path");
}

TEST_F(InstallationId, UsesTheUsersDataFolder) {
  // The identifier is appended to XDG_DATA_HOME, which gives the same folder as dir(), so read()
  // finds the file.
  testing::ScopedEnv xdg("XDG_DATA_HOME", (root_ / "data").c_str());
  auto identity = get_installation_id("com.velmark.tunora");
  ASSERT_TRUE(identity) << identity.error();
  EXPECT_EQ(read(), identity.value().installation_id);
}

TEST_F(InstallationId, AReadOnlyFolderGivesNoId) {
  fs::create_directories(dir());
  chmod(root_.c_str(), 0755);
  chmod((root_ / "data").c_str(), 0755);
  chmod(dir().c_str(), 0555);
  // A child of root gives up its rights first, so that folder permissions apply as they do for
  // a user.
  const auto child = testing::run_in_child([&] {
    // The group goes first, since a process that has given up root may no longer change it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(1);
    auto identity = load_or_create_installation_id(dir());
    return identity ? "answered " + identity.value().installation_id : identity.error();
  });
  EXPECT_EQ(child.text, "Permission denied (os error 13)");
  EXPECT_TRUE(others().empty());
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(InstallationId, ConcurrentFirstRunsAgreeOnOneId) {
  fs::create_directories(dir());
  constexpr int kProcesses = 8;
  int gate[2], results[2];
  ASSERT_EQ(pipe(gate), 0);
  ASSERT_EQ(pipe(results), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A child holding its own copy of the write end would never see the gate close and would
      // wait for ever.
      close(gate[1]);
      char go;
      (void)!::read(gate[0], &go, 1);  // all start together when the gate closes
      auto identity = load_or_create_installation_id(dir());
      const std::string line = identity ? identity.value().installation_id + " " +
                                              (identity.value().first_run ? "1" : "0") + "\n"
                                        : "error " + identity.error() + "\n";
      (void)!::write(results[1], line.data(), line.size());  // one short write: atomic on a pipe
      // Returning instead would run the fixture's TearDown in the child and delete the folder
      // under the other processes.
      _exit(0);
    }
    children.push_back(child);
  }
  close(gate[0]);
  close(gate[1]);
  // The read loop below ends only when no write end is left open, the parent's own included.
  close(results[1]);
  std::string text;
  char buffer[1024];
  for (ssize_t n; (n = ::read(results[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(results[0]);
  for (pid_t child : children) waitpid(child, nullptr, 0);

  std::istringstream lines(text);
  std::string id, flag;
  std::set<std::string> ids;
  int first_runs = 0, answers = 0;
  while (lines >> id >> flag) {
    ids.insert(id);
    first_runs += flag == "1";
    ++answers;
  }
  EXPECT_EQ(answers, kProcesses) << text;
  EXPECT_EQ(ids.size(), 1u) << text;
  // One process creates the id; the other seven must report that they read an existing one.
  EXPECT_EQ(first_runs, 1) << text;
  EXPECT_EQ(read(), *ids.begin());
  EXPECT_TRUE(others().empty());
}

}  // namespace
}  // namespace tunora
