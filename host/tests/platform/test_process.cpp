// Starting programs with the POSIX platform layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace tunora::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The spawning tests start a real /bin/sh that writes into a fresh private folder, then poll for
// its file, because spawn_detached hands them nothing to wait on. A call that cannot succeed must
// return an error text, which is compared word for word. The environment test also shows that a
// setting the program makes for itself is visible in this process but absent from what it starts.
TEST(PlatformProcess, SpawnsWithExactArgumentsAndDoesNotWait) {
  auto dir = make_private_dir(temp_dir(), "tunora-spawn-");
  ASSERT_TRUE(dir) << dir.error();
  const fs::path out = dir.value() / "out";
  // The argument with blanks and quotes must arrive as one, unchanged.
  auto spawned = spawn_detached("/bin/sh", {"-c", "printf '%s' \"$1\" > \"$2\"", "sh",
                                            "a b \"c\"", out.string()});
  ASSERT_TRUE(spawned) << spawned.error();
  std::string text;
  // Up to 100 rounds of 20 ms give the shell about two seconds. A failed read (no file yet) or an
  // empty one (redirection done, printf still to write) just leads to another round.
  for (int i = 0; i < 100 && text.empty(); ++i) {
    std::this_thread::sleep_for(20ms);
    if (auto read = read_file(out, 64)) text = read.value();
  }
  EXPECT_EQ(text, "a b \"c\"");
  fs::remove_all(dir.value());

  // A program that cannot be executed is reported to the caller by this same call, with the
  // system's error text.
  auto missing = spawn_detached("/nonexistent/program", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// Nothing is started: the parameters would be dropped.
TEST(PlatformProcess, DefaultHandlerTakesNoCommandLine) {
  // The path does not exist either, yet the answer is about the command line, so that is what the
  // caller learns first.
  auto refused = shell_open("/nonexistent/installer.deb", "--install");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the desktop's default handler takes no command line");
}

// The variables the program sets for itself stay out of what it starts; the user's own settings
// of the same names are passed on.
TEST(PlatformProcess, StartedProgramsGetTheEnvironmentWithoutTheProgramsOwnSettings) {
  auto dir = make_private_dir(temp_dir(), "tunora-env-");
  ASSERT_TRUE(dir) << dir.error();
  const fs::path out = dir.value() / "env";
  ::unsetenv("TUNORA_TEST_OWN");
  ::setenv("TUNORA_TEST_USERS", "the user's", 1);
  // The name was unset just above, so this call may claim it. The next name already has a value,
  // so the call answers false and leaves that value alone.
  EXPECT_TRUE(set_own_environment("TUNORA_TEST_OWN", "1"));
  EXPECT_FALSE(set_own_environment("TUNORA_TEST_USERS", "1"));
  EXPECT_STREQ(std::getenv("TUNORA_TEST_OWN"), "1");          // this process has it
  EXPECT_STREQ(std::getenv("TUNORA_TEST_USERS"), "the user's");
  EXPECT_EQ(own_environment_names(), std::vector<std::string>{"TUNORA_TEST_OWN"});

  // The shell writes under a temporary name and renames it afterwards, so the polling loop can
  // never pick up a half-written environment.
  auto spawned = spawn_detached("/bin/sh", {"-c", "env > \"$1.part\" && mv \"$1.part\" \"$1\"",
                                            "sh", out.string()});
  ASSERT_TRUE(spawned) << spawned.error();
  std::string text;
  for (int i = 0; i < 100 && text.empty(); ++i) {
    std::this_thread::sleep_for(20ms);
    if (auto read = read_file(out, 1 << 20)) text = read.value();
  }
  // The newline put in front lets a variable on the very first line match too, and ties each name
  // to the start of a line.
  EXPECT_NE(("\n" + text).find("\nTUNORA_TEST_USERS=the user's\n"), std::string::npos) << text;
  EXPECT_NE(("\n" + text).find("\nPATH="), std::string::npos) << text;
  EXPECT_EQ(text.find("TUNORA_TEST_OWN"), std::string::npos) << text;
  ::unsetenv("TUNORA_TEST_USERS");
  fs::remove_all(dir.value());
}

TEST(PlatformProcess, NamesTheRunningExecutable) {
  auto self = current_executable();
  ASSERT_TRUE(self) << self.error();
  EXPECT_EQ(self.value(), fs::read_symlink("/proc/self/exe"));
}

}  // namespace
}  // namespace tunora::platform
