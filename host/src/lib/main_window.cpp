#include "lib/main_window.h"

namespace tunora {

// Finds the main window on each call; without one, nothing happens.
void bring_to_front(shell::App& app) {
  shell::Window* window = app.window(kMainWindow);
  if (!window) return;
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

}  // namespace tunora
