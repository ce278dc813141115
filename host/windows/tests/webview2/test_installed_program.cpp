// The real installer with the real program: installed for the user without questions (the
// program, the WebView2 loader beside it, the uninstaller, the Start menu entry, the entry of
// "Apps & features"), the installed tunora.exe started where no WebView2 Runtime is (as under
// Wine: the real loader answers "not installed") telling so on standard error and in a message
// box and ending with exit code 1, and everything removed again by the uninstaller.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <string>

#include "backend_fixture.h"
#include "platform/platform.h"
#include "shell/web_context.h"
#include "shell/windows/start_failure.h"
#include "support.h"

namespace tunora::shell::win32 {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\com.velmark.tunora";

fs::path start_menu_entry() {
  PWSTR folder = nullptr;
  fs::path entry;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Programs, 0, nullptr, &folder))) entry = fs::path(folder) / "Tunora.lnk";
  CoTaskMemFree(folder);
  return entry;
}

std::wstring registered_name() {
  wchar_t name[256] = {};
  DWORD size = sizeof name;
  if (RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, L"DisplayName", RRF_RT_REG_SZ, nullptr, name, &size) != ERROR_SUCCESS)
    return {};
  return name;
}

TEST(InstalledProgram, InstallsStartsWithoutARuntimeAndUninstalls) {
  auto local = platform::cache_dir("Programs");
  ASSERT_TRUE(local);
  const fs::path folder = local.value() / "Tunora";
  const fs::path setup = test::build_dir() / "tunora-setup.exe";
  ASSERT_TRUE(fs::exists(setup)) << setup;

  const test::ProgramRun install = test::run_answering_box(setup, L"/S");
  ASSERT_TRUE(install.ended);
  EXPECT_EQ(install.exit_code, 0u);
  EXPECT_EQ(install.box_text, L"");
  for (const char* name : {"tunora.exe", "WebView2Loader.dll", "uninstall.exe"})
    EXPECT_TRUE(fs::exists(folder / name)) << name;
  EXPECT_TRUE(fs::exists(start_menu_entry())) << start_menu_entry();
  EXPECT_EQ(registered_name(), L"Tunora");

  // No runtime here: the program says so and ends, whatever the folder it was started from.
  const test::ProgramRun run = test::run_answering_box(folder / "tunora.exe", L"");
  const auto data = web_view_data_folder(platform::cache_dir("com.velmark.tunora"));
  ASSERT_TRUE(data);
  const StartFailure missing = environment_failure(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), data.value());
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(run.errors, "error while running tunora application: " + missing.description + "\n");
  EXPECT_EQ(run.box_text, missing.notice);

  // In place (_?=), so that the uninstaller's end is the end of the removal.
  const test::ProgramRun uninstall = test::run_answering_box(folder / "uninstall.exe", L"/S _?=" + folder.wstring());
  ASSERT_TRUE(uninstall.ended);
  EXPECT_EQ(uninstall.exit_code, 0u);
  for (const char* name : {"tunora.exe", "WebView2Loader.dll"}) EXPECT_FALSE(fs::exists(folder / name)) << name;
  EXPECT_FALSE(fs::exists(start_menu_entry()));
  EXPECT_EQ(registered_name(), L"");
}

}  // namespace
}  // namespace tunora::shell::win32
