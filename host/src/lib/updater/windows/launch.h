// The last step of an update on Windows: the install plan carried out. Windows only (the build
// of this folder is the Windows build's; the Linux host hands its plan to the desktop instead).
#pragma once

#include <functional>
#include <string>

#include "base/result.h"
#include "lib/updater/install.h"

namespace tunora::updater::win {

// The Windows folder as the environment variable SYSTEMROOT names it (UTF-8), e.g. "C:\Windows";
// empty when it is not set. InstallContext::system_root for MSI packages. Any thread.
std::string system_root();

// Starts the plan's program through the Windows shell (verb "open", a normally shown window)
// with the plan's parameters as its command-line text: the NSIS installer itself with
// "/P /R /UPDATE /ARGS ...", or msiexec with "/i <package> /passive ...". Does not wait for it.
// Fails with the system's error text when the shell cannot start it. Any thread.
Result<void> start_installer(const LaunchPlan& plan);

// Runs `clean_up` (the host's clean-up before exit, as when the user quits), starts the
// installer as start_installer does and ends the process at once with exit code 0, without
// waiting for the installer and whether or not it could be started. Never returns. Call it on
// the thread that may run `clean_up` (the UI thread for the host's clean-up).
[[noreturn]] void install_and_exit(const LaunchPlan& plan, const std::function<void()>& clean_up);

}  // namespace tunora::updater::win
