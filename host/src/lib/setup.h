// The setup hook: runs once on the main thread after the main window exists. It builds the tray
// icon with its two-item menu; the icon's handlers bring the main window back or end the program.
#pragma once

#include "lib/context.h"
#include "shell/shell.h"

namespace tunora {

Result<void> setup_app(shell::App& app);

}  // namespace tunora
