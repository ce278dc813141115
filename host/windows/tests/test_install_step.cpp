// The update's install step on Windows: the format of real packages, the plan for an MSI
// package, and the program's end of an update (the running program's updater environment
// prepares the install; the installer started, then clean-up and exit 0, or nothing ended when it
// cannot start) in a process of its own with the NSIS installer built by makensis.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>

#include "lib/updater/environment.h"
#include "lib/updater/install.h"
#include "platform/platform.h"
#include "platform/windows/wide.h"
#include "support.h"

namespace tunora::updater {
namespace {

namespace fs = std::filesystem;
using platform::win::narrow;
using platform::win::widen;

fs::path built(const char* name) { return test::build_dir() / name; }

std::string content_of(const fs::path& file) {
  auto bytes = platform::read_file(file, 64 * 1024 * 1024);
  return bytes ? bytes.value() : std::string();
}

// A folder for the installer's folders whose name has a blank and a letter beyond ASCII.
fs::path temp_parent_in(const test::ScratchDir& dir) {
  const fs::path parent = dir.path() / widen("Temp Željko");
  fs::create_directory(parent);
  return parent;
}

// The one folder made under `parent`, checked to be named as the updater names it.
fs::path installer_folder(const fs::path& parent) {
  std::vector<fs::path> made{fs::directory_iterator(parent), fs::directory_iterator()};
  EXPECT_EQ(made.size(), 1u);
  if (made.empty()) return {};
  EXPECT_TRUE(narrow(made[0].filename().wstring()).starts_with("Tunora-1.2.3-updater-")) << made[0];
  return made[0];
}

// Runs `program` with `args`, its standard error going to `errors`, and waits for it to end (at
// most 60 s): its exit code.
std::optional<DWORD> run_to_end(const fs::path& program, const std::vector<std::string>& args,
                                const fs::path& errors) {
  std::string command_line = platform::quote_windows_argument(narrow(program.wstring()));
  for (const auto& arg : args) command_line += " " + platform::quote_windows_argument(arg);
  std::wstring wide = widen(command_line);
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  platform::win::UniqueHandle error_file(CreateFileW(errors.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (error_file.get() == INVALID_HANDLE_VALUE) return std::nullopt;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = error_file.get();
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), wide.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
    return std::nullopt;
  platform::win::UniqueHandle process(info.hProcess), thread(info.hThread);
  if (WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return std::nullopt;
  return code;
}

// The end of an update in a process of its own (tests/install_step.cpp), with `package` as the
// verified package, `temp_parent` as the user's temporary folder and `program_args` as the
// running program's arguments.
struct UpdateEnd {
  std::optional<DWORD> exit_code;
  bool cleaned_up = false;
  std::string errors;
};

UpdateEnd end_an_update(const test::ScratchDir& dir, const fs::path& package, const fs::path& temp_parent,
                        const std::vector<std::string>& program_args, bool installer_gone = false) {
  const fs::path cleaned_up = dir.path() / "cleaned-up";
  const fs::path errors = dir.path() / "errors.txt";
  test::EnvironmentVariable package_variable(L"TUNORA_TEST_PACKAGE", package);
  test::EnvironmentVariable record_variable(L"TUNORA_TEST_CLEAN_UP_RECORD", cleaned_up);
  test::EnvironmentVariable temp_variable(L"TMP", temp_parent);
  std::optional<test::EnvironmentVariable> gone_variable;
  if (installer_gone) gone_variable.emplace(L"TUNORA_TEST_INSTALLER_GONE", L"1");
  UpdateEnd end;
  end.exit_code = run_to_end(built("tunora_install_step.exe"), program_args, errors);
  end.cleaned_up = fs::exists(cleaned_up);
  end.errors = content_of(errors);
  return end;
}

TEST(InstallStep, RealPackagesAreRecognisedByTheirContent) {
  const struct {
    const char* file;
    PackageFormat format;
  } cases[] = {
      {"tunora-test-setup.exe", PackageFormat::Nsis},  // NSIS, built by makensis
      {"tunora_record_args.exe", PackageFormat::Nsis},  // any Windows executable counts as one
      {"tunora-test.msi", PackageFormat::Msi},          // built by wixl
  };
  for (const auto& c : cases) {
    const std::string bytes = content_of(built(c.file));
    ASSERT_FALSE(bytes.empty()) << c.file;
    EXPECT_EQ(detect_package_format(bytes), c.format) << c.file;
  }
}

TEST(InstallStep, MsiPackageIsInstalledByMsiexecOfTheSystemFolder) {
  const std::string msi = content_of(built("tunora-test.msi"));
  ASSERT_FALSE(msi.empty());
  test::ScratchDir dir;
  // The system folder as the system reports it, whatever the environment says.
  test::EnvironmentVariable elsewhere(L"SYSTEMROOT", dir.path());
  wchar_t system_folder[MAX_PATH + 1];
  ASSERT_GT(GetSystemDirectoryW(system_folder, MAX_PATH + 1), 0u);
  InstallContext context = system_environment("Tunora", parse_semver("1.0.0").value()).install_context("1.2.3");
  EXPECT_EQ(context.system_dir, narrow(system_folder));
  context.temp_parent = temp_parent_in(dir);
  context.program_args = {"--tray", "two words", "say \"hi\""};

  auto plan = prepare_install(msi, context);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan.value().format, PackageFormat::Msi);
  EXPECT_EQ(plan.value().file.wstring(), std::wstring(system_folder) + L"\\msiexec.exe");
  EXPECT_TRUE(fs::exists(plan.value().file)) << plan.value().file;

  const fs::path folder = installer_folder(context.temp_parent);
  const fs::path installer = folder / L"Tunora-1.2.3-installer.msi";
  EXPECT_EQ(plan.value().installer, installer);
  EXPECT_EQ(content_of(installer), msi);
  EXPECT_EQ(plan.value().parameters,
            "/i \"" + narrow(installer.wstring()) +
                "\" /passive /promptrestart AUTOLAUNCHAPP=True "
                "LAUNCHAPPARGS=\"--tray \"\"two words\"\" \"\"say \\\"\"hi\\\"\"\"\"\"");
}

// The command text is UTF-8 and the program's path wide, whatever the C++ library's narrow
// encoding: letters of a user's name (the temporary folder) and of the Windows folder survive.
TEST(InstallStep, MsiPlanKeepsLettersBeyondAscii) {
  const fs::path msi = widen("C:\\Users\\Đorđe Šušić\\Temp\\Tunora-1.2.3-installer.msi");
  const LaunchPlan plan = msi_plan(msi, "D:\\Prozori Ž\\System32", {"Pokaži"});
  EXPECT_EQ(plan.file.wstring(), widen("D:\\Prozori Ž\\System32\\msiexec.exe"));
  EXPECT_EQ(plan.parameters,
            "/i \"C:\\Users\\Đorđe Šušić\\Temp\\Tunora-1.2.3-installer.msi\" /passive /promptrestart "
            "AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"Pokaži\"");
}

TEST(InstallStep, NsisInstallerIsStartedForTheUpdateAndTheProcessEndsWithZero) {
  const fs::path setup = built("tunora-test-setup.exe");
  ASSERT_TRUE(fs::exists(setup)) << setup;
  test::ScratchDir dir;
  const fs::path parent = temp_parent_in(dir);
  const fs::path record_file = dir.path() / "record.txt";
  test::EnvironmentVariable variable(test::kRecordFileVariable, record_file);

  const std::vector<std::string> program_args = {"--tray", "two words", "say \"hi\"", "trailing\\", "Pokaži"};
  const UpdateEnd end = end_an_update(dir, setup, parent, program_args);
  ASSERT_TRUE(end.exit_code) << "the install step did not end";
  EXPECT_EQ(*end.exit_code, 0u) << end.errors;
  EXPECT_TRUE(end.cleaned_up) << "the clean-up did not run";
  EXPECT_EQ(end.errors, "");

  // The installer, written under its own name in the user's temporary folder, installed and
  // started the program again with exactly the arguments of the run that updated it.
  const fs::path folder = installer_folder(parent);
  EXPECT_EQ(content_of(folder / L"Tunora-1.2.3-installer.exe"), content_of(setup));
  auto record = test::wait_for_record(record_file, std::chrono::seconds(60));
  ASSERT_TRUE(record) << "the installed program was not started";
  EXPECT_EQ(record->shell, program_args) << record->command_line;
  EXPECT_EQ(record->crt, program_args) << record->command_line;
}

TEST(InstallStep, InstallerThatCannotStartEndsNothingAndGivesTheReason) {
  test::ScratchDir dir;
  const UpdateEnd end = end_an_update(dir, built("tunora-test-setup.exe"), temp_parent_in(dir), {"--tray"},
                                      /*installer_gone=*/true);
  ASSERT_TRUE(end.exit_code) << "the install step did not end";
  // 3: the end of the update came back with the text for the page; the program would run on.
  EXPECT_EQ(*end.exit_code, 3u) << end.errors;
  EXPECT_FALSE(end.cleaned_up) << "the program was ended although the installer did not start";
  EXPECT_TRUE(end.errors.starts_with("the installer could not be started: ")) << end.errors;
  EXPECT_GT(end.errors.size(), std::string("the installer could not be started: \n").size()) << end.errors;
}

}  // namespace
}  // namespace tunora::updater
