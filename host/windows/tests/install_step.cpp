// Stands in for the program at the end of an update, in a process of its own, so that a test can
// watch it end. It takes the program's own path: the updater environment of the running program
// (updater::system_environment: the user's temporary folder, this process's arguments, the
// shell's "open"), the install prepared from the package TUNORA_TEST_PACKAGE names as version
// 1.2.3 of "Tunora", then the host's end of an update (updater::start_installer_then_end): the
// installer started, and only then the clean-up (an empty file written where
// TUNORA_TEST_CLEAN_UP_RECORD names) and the process ended with exit code 0
// (platform::end_process).
//   tunora_install_step [arguments of the running program...]
// With TUNORA_TEST_INSTALLER_GONE set, the prepared installer is deleted before it is started, as
// when something else takes it away meanwhile. Ends with 1 and the error on standard error when
// the package cannot be prepared, 2 when a variable is missing, and 3 with the text the page's
// call would be rejected with on standard error when the installer cannot be started (the
// program would run on).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "lib/updater/download.h"
#include "lib/updater/environment.h"
#include "lib/updater/install.h"
#include "platform/platform.h"

using namespace tunora;

int wmain() {
  const wchar_t* package_file = _wgetenv(L"TUNORA_TEST_PACKAGE");
  const wchar_t* clean_up_record = _wgetenv(L"TUNORA_TEST_CLEAN_UP_RECORD");
  if (!package_file || !clean_up_record) {
    std::fprintf(stderr, "TUNORA_TEST_PACKAGE and TUNORA_TEST_CLEAN_UP_RECORD must be set\n");
    return 2;
  }
  const auto version = updater::parse_semver("1.0.0");
  const updater::UpdaterEnvironment environment = updater::system_environment("Tunora", version.value());

  auto package = platform::read_file(package_file, updater::kMaxPackageBytes);
  if (!package) {
    std::fprintf(stderr, "%s\n", package.error().c_str());
    return 1;
  }
  auto plan = updater::prepare_install(package.value(), environment.install_context("1.2.3"));
  if (!plan) {
    std::fprintf(stderr, "%s\n", plan.error().c_str());
    return 1;
  }
  if (_wgetenv(L"TUNORA_TEST_INSTALLER_GONE")) std::filesystem::remove(plan.value().installer);

  // The host's end of an update: the installer started, then the clean-up and the exit.
  auto ended = updater::start_installer_then_end(environment, plan.value(), [clean_up_record] {
    (void)platform::write_new_file(clean_up_record, {});
    std::fflush(nullptr);
    platform::end_process(0);
  });
  std::fprintf(stderr, "%s\n", ended ? "the program was not ended" : ended.error().c_str());
  return 3;
}
