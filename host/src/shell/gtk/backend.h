// The Linux backend as the executable sees it: no toolkit types. Main thread only.
#pragma once

#include <memory>

#include "shell/shell.h"

namespace tunora::shell::gtk {

// Opens the display and builds the application: web context, asset scheme, data folders and the
// bridge. Fails with "cannot open the display (is DISPLAY set?)" or the failing step's text.
Result<std::unique_ptr<App>> build_app(AppSpec spec, GeneratedContext context);

// Runs the event loop of an application made by build_app on the calling (main) thread. Creates
// the configured windows when the loop is ready, then calls the setup hook. Never returns: the
// process ends from inside the loop.
[[noreturn]] void run_event_loop(std::unique_ptr<App> app);

}  // namespace tunora::shell::gtk
