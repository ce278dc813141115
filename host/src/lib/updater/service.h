// The updater facility's operations as the page calls them: `updater.check` and
// `updater.downloadAndInstall`. Handlers run on the main thread and hand the work to the shell's
// task runner; answers are settled from the task. Pending updates are kept per web view (window
// label), each in its own resource table, for the rest of the run.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "lib/updater/check.h"
#include "lib/updater/environment.h"
#include "lib/updater/install.h"
#include "lib/updater/resource_table.h"
#include "shell/shell.h"

namespace tunora::updater {

class UpdaterService {
 public:
  UpdaterService(Settings settings, UpdaterEnvironment environment);

  // `updater.check`, no arguments: null, the update handle, or the check's error text.
  void check(shell::OperationCall& call);

  // `updater.downloadAndInstall` with {rid}: downloads, verifies by the configured key and
  // prepares the installer off the main thread; then, on the main thread, starts the installer
  // and, once it has started, ends the program (clean-up, exit code 0). The call answers only when
  // it fails, an installer that cannot be started included (the program then runs on).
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
