// The program's main window as the tray and the media controls reach it. Main thread only.
#pragma once

#include <string_view>

#include "shell/shell.h"

namespace tunora {

inline constexpr std::string_view kMainWindow = "main";

// Makes the main window visible, restores it and gives it the focus. Each step runs even when
// an earlier one failed; failures are dropped, as the callers have nowhere to report them.
void bring_to_front(shell::App& app);

}  // namespace tunora
