// Tray icon description and events: what product code hands the shell's tray and what it gets
// back. Main thread only. Each backend turns a TrayIconSpec into its own notification-area icon.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tunora::shell {

// One item of the tray menu.
struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Pressed, Released };
enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };

struct TrayEvent {
  TrayEventKind kind = TrayEventKind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Released;
};

class App;

struct TrayIconSpec {
  std::vector<unsigned char> rgba;   // side x side pixels, RGBA with straight alpha
  int side = 32;
  std::string tooltip;
  std::vector<MenuItem> menu;
  bool menu_on_left_click = true;
  std::function<void(App&, std::string_view item_id)> on_menu;
  std::function<void(App&, const TrayEvent&)> on_tray_event;
};

}  // namespace tunora::shell
