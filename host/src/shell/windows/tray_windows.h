// The tray icon on Windows: one notification-area icon owned by a hidden top-level window that
// receives the icon's mouse messages. Main thread only (the thread that created it must pump
// its messages).
//
// Releasing the left button over the icon reports a left click (released) and, only when the
// description's `menu_on_left_click` is set, opens the menu. Releasing the right button reports the
// click and then opens the menu with its lower left corner at the pointer, after bringing the
// hidden window to the foreground so the menu closes when the user clicks elsewhere. Presses
// and double clicks of each button and pointer moves are reported too. When the taskbar is
// created anew (Explorer restarted), the icon is added again with the same image, tooltip and
// menu.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/tray.h"
#include "shell/windows/handles.h"

namespace tunora::shell::win32 {

// Where the tray delivers what the user did: the chosen menu item's id and the tray events.
struct TraySink {
  std::function<void(std::string_view item_id)> menu;
  std::function<void(const TrayEvent& event)> event;
};

// The two system services the tray uses, replaceable so its message handling can be driven
// without a taskbar or a user choosing from a menu.
struct TraySystem {
  // Shell_NotifyIconW: NIM_ADD, NIM_MODIFY or NIM_DELETE. Answers success.
  std::function<bool(DWORD message, NOTIFYICONDATAW& data)> notify;
  // Shows `menu` owned by `owner` with its lower left corner at `at` and waits for the choice:
  // answers the chosen item's command id, 0 when the menu was dismissed.
  std::function<UINT(HMENU menu, HWND owner, POINT at)> popup;
};

// Shell_NotifyIconW and TrackPopupMenuEx.
TraySystem real_tray_system();

class Win32Tray {
 public:
  // The message the icon sends to the hidden window; lParam carries the mouse message.
  static constexpr UINT kIconMessage = WM_APP + 1;
  static constexpr UINT kIconId = 1;

  // Shows the icon; the description's two handlers are called with `app`.
  static Result<std::unique_ptr<Win32Tray>> create(const TrayIconSpec& spec, App& app);
  static Result<std::unique_ptr<Win32Tray>> create(const TrayIconSpec& spec, TraySink sink,
                                                   TraySystem system = real_tray_system());
  // Removes the icon from the notification area.
  ~Win32Tray();
  Win32Tray(const Win32Tray&) = delete;
  Win32Tray& operator=(const Win32Tray&) = delete;

  // The hidden window that owns the icon and the menu.
  HWND window() const { return window_.get(); }

 private:
  Win32Tray(TraySink sink, TraySystem system, bool menu_on_left_click);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void on_icon_message(UINT mouse_message);
  void show_menu();
  bool add_icon();

  TraySink sink_;
  TraySystem system_;
  bool menu_on_left_click_;
  UINT taskbar_created_ = 0;
  std::vector<std::string> item_ids_;  // command id i+1 is item_ids_[i]
  UniqueIcon icon_;
  UniqueMenu menu_;
  UniqueWindow window_;
  NOTIFYICONDATAW data_{};
  bool shown_ = false;
};

// Makes an icon from `side` x `side` RGBA pixels with straight alpha.
Result<UniqueIcon> icon_from_rgba(const std::vector<unsigned char>& rgba, int side);

}  // namespace tunora::shell::win32
