#include "lib/updater/windows/launch.h"

#include <windows.h>

#include <cstdlib>

#include "platform/platform.h"
#include "platform/windows/shell_open.h"
#include "platform/windows/wide.h"

namespace tunora::updater::win {

std::string system_root() {
  return platform::windows_directory();
}

Result<void> start_installer(const LaunchPlan& plan) {
  return platform::win::shell_open(plan.file, plan.parameters);
}

void install_and_exit(const LaunchPlan& plan, const std::function<void()>& clean_up) {
  if (clean_up) clean_up();
  // A start that fails is not reported: the process ends all the same.
  (void)start_installer(plan);
  ExitProcess(0);
}

}  // namespace tunora::updater::win
