/*
 * Wires the updater's operations to the real network, file system and shell, and runs the last
 * step of an update. system_environment fills a set of callables that the caller invokes later:
 * download yields package bytes, install_context says where to prepare them, and launch opens the
 * resulting plan. start_installer_then_end takes that launch and ends the program only on its
 * success.
 */
#include "lib/updater/environment.h"

#include "lib/updater/installer_kind.h"
#include "platform/platform.h"

namespace tunora::updater {

UpdaterEnvironment system_environment(std::string product, SemVer current_version) {
  UpdaterEnvironment environment;
  environment.product = std::move(product);
  environment.current_version = std::move(current_version);
  environment.target_keys = current_target_keys();
  environment.fetch = make_fetch(check_client_settings());
  environment.download = [](const std::string& url) {
    return download_package(url, download_client_settings());
  };
  // The name is copied from `environment` because the parameter has already been moved from;
  // owning the copy lets the callable outlive this function. The folders and arguments are asked
  // for at each call.
  environment.install_context = [product = environment.product](const std::string& version) {
    InstallContext context;
    context.system = current_target_system();
    context.product = product;
    context.version = version;
    context.temp_parent = platform::temp_dir();
    context.program_args = platform::program_arguments();
    context.system_dir = platform::system_directory();
    return context;
  };
  environment.launch = [](const LaunchPlan& plan) { return platform::shell_open(plan.file, plan.parameters); };
  return environment;
}

Result<void> start_installer_then_end(const UpdaterEnvironment& environment, const LaunchPlan& plan,
                                      const std::function<void()>& end_program) {
  if (auto started = environment.launch(plan); !started)
    return fail("the installer could not be started: " + started.error());
  end_program();
  return {};
}

}  // namespace tunora::updater
