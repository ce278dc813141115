// When the program ends on its own. Pure functions; main thread.
#pragma once

#include <span>
#include <string_view>

namespace tunora::shell {

struct WindowState {
  std::string_view label;
  bool visible = false;
};

// The last-window rule: true when `destroyed` is one of `windows` and no other of them is still
// visible. The program then ends with exit code 0 (the tray icon does not keep it alive).
bool is_last_window(std::string_view destroyed, std::span<const WindowState> windows);

}  // namespace tunora::shell
