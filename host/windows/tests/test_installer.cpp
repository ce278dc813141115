// The NSIS installer (built by makensis around the stand-in program) started the way the
// updater starts it: through the shell, with "/P /R /UPDATE /ARGS" and the program's own
// arguments. It installs for the user without questions and starts the program again with
// exactly those arguments.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support.h"

namespace tunora::platform {
namespace {

std::filesystem::path installed_program() {
  auto local = cache_dir("Programs");
  return local ? local.value() / "Tunora" / "tunora.exe" : std::filesystem::path();
}

std::filesystem::path installer() { return test::build_dir() / "tunora-test-setup.exe"; }

TEST(NsisInstaller, UpdateStartsTheProgramAgainWithTheGivenArguments) {
  ASSERT_TRUE(std::filesystem::exists(installer())) << installer();
  test::ScratchDir dir;
  const auto record_file = dir.path() / "record.txt";
  test::EnvironmentVariable variable(test::kRecordFileVariable, record_file);

  const std::vector<std::string> program_args = {"two words", "say \"hi\"", "trailing\\", "/R", "Pokaži"};
  std::vector<std::string> args = {"/P", "/R", "/UPDATE", "/ARGS"};
  args.insert(args.end(), program_args.begin(), program_args.end());
  ASSERT_TRUE(spawn_detached(installer(), args));

  auto record = test::wait_for_record(record_file, std::chrono::seconds(60));
  ASSERT_TRUE(record) << "the installed program was not started";
  EXPECT_EQ(record->shell, program_args) << record->command_line;
  EXPECT_EQ(record->crt, program_args) << record->command_line;
  EXPECT_TRUE(std::filesystem::exists(installed_program())) << installed_program();
}

TEST(NsisInstaller, UpdateOfAProgramStartedWithoutArguments) {
  ASSERT_TRUE(std::filesystem::exists(installer())) << installer();
  test::ScratchDir dir;
  const auto record_file = dir.path() / "record.txt";
  test::EnvironmentVariable variable(test::kRecordFileVariable, record_file);

  ASSERT_TRUE(spawn_detached(installer(), {"/P", "/R", "/UPDATE", "/ARGS"}));
  auto record = test::wait_for_record(record_file, std::chrono::seconds(60));
  ASSERT_TRUE(record) << "the installed program was not started";
  EXPECT_TRUE(record->shell.empty()) << record->command_line;
  EXPECT_TRUE(record->crt.empty()) << record->command_line;
}

}  // namespace
}  // namespace tunora::platform
