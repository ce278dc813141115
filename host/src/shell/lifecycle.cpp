/*
 * Decides in one pass whether a window's destruction ends the program; an unlisted label gives
 * false.
 */
#include "shell/lifecycle.h"

namespace tunora::shell {

bool is_last_window(std::string_view destroyed, std::span<const WindowState> windows) {
  bool known = false;
  for (const auto& window : windows) {
    if (window.label == destroyed) known = true;
    else if (window.visible) return false;
  }
  return known;
}

}  // namespace tunora::shell
