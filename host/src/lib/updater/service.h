// The updater facility's operations as the page calls them: `updater.check` and
// `updater.downloadAndInstall`. Handlers run on the main thread and hand the work to the shell's
// task runner; answers are settled from the task. Pending updates are kept per web view (window
// label), each in its own resource table, for the rest of the run.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "lib/updater/check.h"
#include "lib/updater/install.h"
#include "lib/updater/resource_table.h"
#include "lib/updater/semver.h"
#include "lib/updater/transport.h"
#include "shell/shell.h"

namespace tunora::updater {

// What the operations use of the world; tests replace any of it.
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
// system's target keys, the user's temporary folder, and the desktop's "open" (the Windows
// shell's "open" with the installer's command line on Windows).
UpdaterEnvironment system_environment(std::string product, SemVer current_version);

class UpdaterService {
 public:
  UpdaterService(Settings settings, UpdaterEnvironment environment);

  // `updater.check`, no arguments: null, the update handle, or the check's error text.
  void check(shell::OperationCall& call);

  // `updater.downloadAndInstall` with {rid}: downloads, verifies by the configured key and
  // prepares the installer off the main thread; then, on the main thread, ends the program
  // (clean-up, the installer started, exit code 0). The call answers only when it fails.
  void download_and_install(shell::OperationCall& call);

  // Registers both operations with `builder` (the updater facility itself is registered by the
  // caller, in its order).
  static void add_operations(shell::Builder& builder, std::shared_ptr<UpdaterService> service);

 private:
  ResourceTable<PendingUpdate>& table_of(const std::string& web_view);

  Settings settings_;
  UpdaterEnvironment environment_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<ResourceTable<PendingUpdate>>> tables_;
};

}  // namespace tunora::updater
