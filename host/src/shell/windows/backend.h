// The Windows backend as the executable sees it: Win32 windows with WebView2 web views, the
// notification-area icon and the message loop. Main thread only.
#pragma once

#include <filesystem>
#include <memory>

#include "shell/shell.h"

namespace tunora::shell::win32 {

struct BackendOptions {
  // The WebView2 loader: WebView2Loader.dll in the program's own folder.
  std::filesystem::path loader;
};
BackendOptions default_backend_options();

// Builds the application: COM on this thread, the loader, the web view environment (waited for),
// the bridge and the asset serving. When the web view cannot start (no loader beside the program,
// no WebView2 Runtime, any documented failure of the environment) the fatal line goes to standard
// error, a message box in the page's language says what is missing and how to get it, and the
// process ends with exit code 1; other failures are answered with their text.
Result<std::unique_ptr<App>> build_app(AppSpec spec, GeneratedContext context,
                                       const BackendOptions& options = default_backend_options());

// Runs the message loop of an application made by build_app on the calling (main) thread.
// Creates the configured windows when the loop is ready, then calls the setup hook. Never
// returns: the process ends from inside the loop.
[[noreturn]] void run_event_loop(std::unique_ptr<App> app);

}  // namespace tunora::shell::win32
