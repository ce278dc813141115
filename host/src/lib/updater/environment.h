// What the updater's operations use of the world, and that of the running program: the network,
// the temporary folder, the program's own arguments and the system's way of starting an
// installer. The OS-facing parts come from the platform layer, so this is the same on every
// system.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "lib/updater/check.h"
#include "lib/updater/install.h"
#include "lib/updater/semver.h"
#include "lib/updater/transport.h"

namespace tunora::updater {

// Tests replace any of it.
struct UpdaterEnvironment {
  std::string product;                    // names the installer's folder and file
  SemVer current_version;
  std::vector<std::string> target_keys;   // looked up in a manifest's `platforms`, in order
  Fetch fetch;                            // the check's requests
  // The package download (any thread).
  std::function<Result<std::string>(const std::string& url)> download;
  // Where and how the installer is prepared (temporary folder, the program's own arguments).
  std::function<InstallContext(const std::string& version)> install_context;
  // Starts the prepared installer. Runs after the host's clean-up, just before the exit.
  std::function<Result<void>(const LaunchPlan& plan)> launch;
};

// The environment of the running program: the HTTP client with the updater's limits, this
// system's target keys, the user's temporary folder and the program's own arguments, and the
// shell's "open" of the plan's file with the plan's command line (platform::shell_open).
UpdaterEnvironment system_environment(std::string product, SemVer current_version);

// The update's last step, run by the host once its clean-up is done and just before the process
// ends: `environment.launch(plan)`. A start that fails is written to standard error; the process
// ends all the same (the host's exit code stays 0). Main thread.
void start_installer(const UpdaterEnvironment& environment, const LaunchPlan& plan);

}  // namespace tunora::updater
