// Windows command lines: each argument quoted so that both command-line parsers of Windows
// (CommandLineToArgvW and the C runtime's) give it back unchanged, in-process and across a
// started program.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/windows/wide.h"
#include "support.h"

namespace tunora::platform {
namespace {

// Checks the quoting of arguments by having them parsed again, first in-process and then by a
// helper program that records what it received. The tests that start the helper put the record's
// path into an environment variable before the start and then wait for the record to appear. The
// list here is shared by the in-process test and the first start test. It gathers the texts where
// quoting matters: the empty argument, white space, quotes, and backslashes before a quote or at
// the end.
const std::vector<std::string> kHardArguments = {
    "plain",
    "",
    "two words",
    "tab\there",
    "say \"hi\"",
    "\"",
    "\\\"",
    "trailing\\",
    "trailing two\\\\",
    "C:\\Program Files\\Tunora\\",
    "back\\\\\"slash",
    "a\\b\\c",
    "\\\\server\\share",
    "Pokaži šta svira",
    "new\nline",
    "/ARGS",
};

// The exact quoted forms are part of the platform contract (tests/platform/test_contract.cpp).

TEST(QuoteWindowsArgument, CommandLineToArgvWGivesEveryArgumentBack) {
  // The first word is the program's name, which CommandLineToArgvW parses by other rules than the
  // arguments, so a plain name stands there.
  std::string line = "program.exe";
  // Inside quotes a backslash before the closing quote has to be doubled. Otherwise "C:\Program
  // Files\Tunora\" would end in an escaped quote and run on into the next argument.
  for (const std::string& arg : kHardArguments) line += " " + quote_windows_argument(arg);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(win::widen(line).c_str(), &argc);
  ASSERT_NE(argv, nullptr);
  std::vector<std::string> parsed;
  for (int i = 1; i < argc; ++i) parsed.push_back(win::narrow(argv[i]));
  // The array and its strings are one block, so one LocalFree releases them all, after narrow()
  // has made its copies.
  LocalFree(argv);
  // Comparing whole lists also catches an argument that was split, merged or lost: 16 go in, the
  // empty one included, and 16 must come out.
  EXPECT_EQ(parsed, kHardArguments) << line;
}

TEST(SpawnDetached, StartedProgramReceivesExactlyTheArguments) {
  test::ScratchDir dir;
  const auto record_file = dir.path() / "record.txt";
  test::EnvironmentVariable variable(test::kRecordFileVariable, record_file);
  ASSERT_TRUE(spawn_detached(test::build_dir() / "tunora_record_args.exe", kHardArguments));
  // The start does not wait for the program, so the record is awaited for up to 30 seconds.
  auto record = test::wait_for_record(record_file, std::chrono::seconds(30));
  ASSERT_TRUE(record) << "the started program wrote no record";
  EXPECT_EQ(record->shell, kHardArguments) << record->command_line;
  // The two parsers are compared apart, because a line that one reads correctly may be split
  // differently by the other.
  EXPECT_EQ(record->crt, kHardArguments) << record->command_line;
}

TEST(SpawnDetached, NoArgumentsAndMissingPrograms) {
  test::ScratchDir dir;
  const auto record_file = dir.path() / "record.txt";
  test::EnvironmentVariable variable(test::kRecordFileVariable, record_file);
  ASSERT_TRUE(spawn_detached(test::build_dir() / "tunora_record_args.exe", {}));
  auto record = test::wait_for_record(record_file, std::chrono::seconds(30));
  ASSERT_TRUE(record);
  // An empty list must not turn into one empty argument.
  EXPECT_TRUE(record->shell.empty()) << record->command_line;

  auto missing = spawn_detached(dir.path() / "missing.exe", {"x"});
  ASSERT_FALSE(missing);
  // A missing program is reported by the call itself, with the system's own text for the error.
  EXPECT_EQ(missing.error(), os_error_text(ERROR_FILE_NOT_FOUND));
}

TEST(ShellOpen, ParametersTextReachesTheProgramUnchanged) {
  test::ScratchDir dir;
  const auto record_file = dir.path() / "record.txt";
  test::EnvironmentVariable variable(test::kRecordFileVariable, record_file);
  // An msiexec-style property: the text is the caller's, not one quoted argument per word.
  const std::string text = "/i \"C:\\Temp dir\\Tunora-1.2.0-installer.msi\" /passive LAUNCHAPPARGS=\"\"\"a b\"\"\"";
  ASSERT_TRUE(shell_open(test::build_dir() / "tunora_record_args.exe", text));
  auto record = test::wait_for_record(record_file, std::chrono::seconds(30));
  ASSERT_TRUE(record);
  // Without this check a shorter command line would make the unsigned subtraction below wrap
  // around.
  ASSERT_GE(record->command_line.size(), text.size());
  // Just the end is compared, since the program's own name stands before the text.
  EXPECT_EQ(record->command_line.substr(record->command_line.size() - text.size()), text);
  // Index 0 is "/i", so index 1 is the path, with its quotes taken off by the parser and its space
  // kept.
  EXPECT_EQ(record->shell.at(1), "C:\\Temp dir\\Tunora-1.2.0-installer.msi");
}

TEST(OpenWithDefaultHandler, OpensAProgramThroughTheShell) {
  test::ScratchDir dir;
  const auto record_file = dir.path() / "record.txt";
  test::EnvironmentVariable variable(test::kRecordFileVariable, record_file);
  // An executable's "open" is to run it.
  const auto program = test::build_dir() / "tunora_record_args.exe";
  ASSERT_TRUE(open_with_default_handler(win::narrow(program.wstring())));
  auto record = test::wait_for_record(record_file, std::chrono::seconds(30));
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->shell.empty());

  EXPECT_FALSE(open_with_default_handler(win::narrow((dir.path() / "missing.exe").wstring())));
}

}  // namespace
}  // namespace tunora::platform
