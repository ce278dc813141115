#include "lib/setup.h"

#include <string>
#include <utility>
#include <vector>

#include "lib/main_window.h"

namespace tunora {
namespace {

constexpr std::string_view kShowItem = "show";
constexpr std::string_view kQuitItem = "quit";
constexpr const char* kTooltip = "Tunora";

void on_menu(shell::App& app, std::string_view item_id) {
  if (item_id == kShowItem) bring_to_front(app);
  else if (item_id == kQuitItem) app.exit(0);
}

// Only the release of the left button acts: a double click brings the window forward through its
// two releases, and the right button's menu comes from the tray itself.
void on_tray_event(shell::App& app, const shell::TrayEvent& event) {
  if (event.kind == shell::TrayEventKind::Click && event.button == shell::MouseButton::Left &&
      event.state == shell::ButtonState::Released)
    bring_to_front(app);
}

}  // namespace

Result<void> setup_app(shell::App& app) {
  auto show = app.create_menu_item(std::string(kShowItem), "Pokaži", true);
  if (!show) return fail(show.error());
  auto quit = app.create_menu_item(std::string(kQuitItem), "Izlaz", true);
  if (!quit) return fail(quit.error());
  auto menu = app.create_menu({std::move(show).value(), std::move(quit).value()});
  if (!menu) return fail(menu.error());

  shell::TrayIconSpec tray;
  const Icon& icon = app.default_icon();
  if (icon.rgba.size() != kIconSide * kIconSide * 4)
    return fail("the application has no default window icon");
  tray.rgba.assign(icon.rgba.begin(), icon.rgba.end());
  tray.tooltip = kTooltip;
  tray.menu = std::move(menu).value();
  tray.menu_on_left_click = false;
  tray.on_menu = on_menu;
  tray.on_tray_event = on_tray_event;
  return app.add_tray_icon(std::move(tray));
}

}  // namespace tunora
