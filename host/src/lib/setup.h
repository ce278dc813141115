// The setup hook: runs once on the main thread after the main window exists.
#pragma once

#include "shell/shell.h"

namespace tunora {

Result<void> setup_app(shell::App& app);

}  // namespace tunora
