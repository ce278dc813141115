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
  // Starts the prepared installer (main thread), before anything of the program ends.
  std::function<Result<void>(const LaunchPlan& plan)> launch;
};

// The environment of the running program: the HTTP client with the updater's limits, this
// system's target keys, the user's temporary folder and the program's own arguments, and the
// shell's "open" of the plan's file with the plan's command line (platform::shell_open).
UpdaterEnvironment system_environment(std::string product, SemVer current_version);

// The end of an update: the installer is started first (`environment.launch(plan)`), and only
// once it has started does `end_program` run (the host's clean-up and the exit with code 0). An
// installer that cannot be started ends nothing: the program runs on, and the failure comes back
// as "the installer could not be started: " and the system's text, for the page's call. Main
// thread.
Result<void> start_installer_then_end(const UpdaterEnvironment& environment, const LaunchPlan& plan,
                                      const std::function<void()>& end_program);

}  // namespace tunora::updater
