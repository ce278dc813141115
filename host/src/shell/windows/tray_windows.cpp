/*
 * Puts an icon in the notification area and turns its mouse messages into tray events and menu
 * choices. Creation builds the image, the menu and a hidden window, then fills one NOTIFYICONDATAW
 * that later serves to add the icon again and to delete it. Windows calls window_proc, which finds
 * the object through the window's user data and passes the message to handle; from there an icon
 * message is reported to the sink first and may then open the menu. The taskbar and popup calls go
 * through TraySystem.
 */
#include "shell/windows/tray_windows.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "platform/windows/wide.h"

namespace tunora::shell::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"TunoraTrayWindow";

std::optional<TrayEvent> event_of(UINT mouse_message) {
  switch (mouse_message) {
    case WM_LBUTTONDOWN: return TrayEvent{TrayEventKind::Click, MouseButton::Left, ButtonState::Pressed};
    case WM_LBUTTONUP: return TrayEvent{TrayEventKind::Click, MouseButton::Left, ButtonState::Released};
    case WM_LBUTTONDBLCLK: return TrayEvent{TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Pressed};
    case WM_RBUTTONDOWN: return TrayEvent{TrayEventKind::Click, MouseButton::Right, ButtonState::Pressed};
    case WM_RBUTTONUP: return TrayEvent{TrayEventKind::Click, MouseButton::Right, ButtonState::Released};
    case WM_RBUTTONDBLCLK: return TrayEvent{TrayEventKind::DoubleClick, MouseButton::Right, ButtonState::Pressed};
    case WM_MBUTTONDOWN: return TrayEvent{TrayEventKind::Click, MouseButton::Middle, ButtonState::Pressed};
    case WM_MBUTTONUP: return TrayEvent{TrayEventKind::Click, MouseButton::Middle, ButtonState::Released};
    case WM_MBUTTONDBLCLK: return TrayEvent{TrayEventKind::DoubleClick, MouseButton::Middle, ButtonState::Pressed};
    // A move has no button of its own; Left and Released only fill the fields.
    case WM_MOUSEMOVE: return TrayEvent{TrayEventKind::Move, MouseButton::Left, ButtonState::Released};
    default: return std::nullopt;
  }
}

}  // namespace

TraySystem real_tray_system() {
  return TraySystem{
      .notify = [](DWORD message, NOTIFYICONDATAW& data) { return Shell_NotifyIconW(message, &data) != FALSE; },
      .popup =
          [](HMENU menu, HWND owner, POINT at) {
            // The menu closes when the user clicks elsewhere only if its owner is in the
            // foreground; the posted no-op lets the owner's next message end the menu cleanly.
            SetForegroundWindow(owner);
            // TPM_RETURNCMD makes the call return the chosen id instead of posting WM_COMMAND,
            // which handle does not look for. The call blocks until the menu closes.
            const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
                menu, TPM_LEFTALIGN | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
                at.x, at.y, owner, nullptr));
            PostMessageW(owner, WM_NULL, 0, 0);
            return chosen;
          },
  };
}

Result<UniqueIcon> icon_from_rgba(const std::vector<unsigned char>& rgba, int side) {
  // The sign is tested first, so the cast cannot wrap a negative side. A side of 32 needs exactly
  // 32 * 32 * 4 = 4096 bytes; the copy loop below relies on this size.
  if (side <= 0 || rgba.size() != static_cast<size_t>(side) * side * 4)
    return fail("the tray icon image is not a " + std::to_string(side) + " by " + std::to_string(side) +
                " RGBA image");
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = side;
  header.bV5Height = -side;  // top-down rows, as in `rgba`
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  // The masks apply to little-endian 32-bit pixels, so red at 0x00FF0000 is byte 2 and the bytes
  // lie as B, G, R, A. The copy loop must keep to the same order.
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  UniqueBitmap color(CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                      &bits, nullptr, 0));
  ReleaseDC(nullptr, screen);
  if (!color || !bits) return fail("the tray icon image could not be created");
  // The bitmap owns this memory, so it is not freed here. Rows of 32-bit pixels have no padding,
  // so one index serves both buffers.
  auto* out = static_cast<unsigned char*>(bits);
  for (size_t i = 0; i < rgba.size(); i += 4) {  // RGBA to the DIB's BGRA
    out[i + 0] = rgba[i + 2];
    out[i + 1] = rgba[i + 1];
    out[i + 2] = rgba[i + 0];
    out[i + 3] = rgba[i + 3];
  }
  // The alpha channel decides transparency; the mask only has to exist.
  const std::vector<unsigned char> zeros(static_cast<size_t>((side + 15) / 16 * 2) * side, 0);
  // CreateBitmap expects each row padded to 16 bits: a side of 20 gives (20 + 15) / 16 * 2 = 4
  // bytes a row, 80 in all.
  UniqueBitmap mask(CreateBitmap(side, side, 1, 1, zeros.data()));
  if (!mask) return fail("the tray icon image could not be created");
  ICONINFO info{TRUE, 0, 0, mask.get(), color.get()};
  UniqueIcon icon(CreateIconIndirect(&info));  // copies both bitmaps
  if (!icon) return fail("the tray icon image could not be created");
  return icon;
}

Win32Tray::Win32Tray(TraySink sink, TraySystem system, bool menu_on_left_click)
    : sink_(std::move(sink)), system_(std::move(system)), menu_on_left_click_(menu_on_left_click) {}

// The handlers are copied out of `spec`, but `app` is captured by reference and must outlive the
// tray.
Result<std::unique_ptr<Win32Tray>> Win32Tray::create(const TrayIconSpec& spec, App& app) {
  TraySink sink{
      .menu = [handler = spec.on_menu, &app](std::string_view id) { if (handler) handler(app, id); },
      .event = [handler = spec.on_tray_event, &app](const TrayEvent& e) { if (handler) handler(app, e); },
  };
  return create(spec, std::move(sink));
}

Result<std::unique_ptr<Win32Tray>> Win32Tray::create(const TrayIconSpec& spec, TraySink sink,
                                                     TraySystem system) {
  // The constructor is private, so make_unique cannot call it. A failed step below destroys the
  // partly built tray; shown_ is still false then, so no NIM_DELETE is sent.
  std::unique_ptr<Win32Tray> tray(new Win32Tray(std::move(sink), std::move(system), spec.menu_on_left_click));

  auto icon = icon_from_rgba(spec.rgba, spec.side);
  if (!icon) return fail(icon.error());
  tray->icon_ = std::move(icon.value());

  tray->menu_ = UniqueMenu(CreatePopupMenu());
  if (!tray->menu_) return fail("the tray menu could not be created");
  for (const MenuItem& item : spec.menu) {
    // Pushed before the append so that the new size is the command id: the first item gets 1,
    // leaving 0 to mean dismissed.
    tray->item_ids_.push_back(item.id);
    const UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
    if (!AppendMenuW(tray->menu_.get(), flags, tray->item_ids_.size(), platform::win::widen(item.text).c_str()))
      return fail("the tray menu could not be created");
  }

  // A hidden top-level window, not a message-only one: only top-level windows receive the
  // "TaskbarCreated" broadcast.
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = module;
  window_class.lpszClassName = kWindowClass;
  // The class stays registered after a tray is gone, so a later tray finds it there and uses it.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("the tray window could not be created");
  // The window keeps this raw pointer, so the object must stay at its address; moving the
  // unique_ptr does not change that.
  tray->window_ = UniqueWindow(CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0,
                                               nullptr, nullptr, module, tray.get()));
  if (!tray->window_) return fail("the tray window could not be created");

  tray->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  // An elevated process would otherwise not receive the broadcast from the user's Explorer.
  if (tray->taskbar_created_)
    ChangeWindowMessageFilterEx(tray->window_.get(), tray->taskbar_created_, MSGFLT_ALLOW, nullptr);

  NOTIFYICONDATAW& data = tray->data_;
  data.cbSize = sizeof data;
  data.hWnd = tray->window_.get();
  data.uID = kIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kIconMessage;
  data.hIcon = tray->icon_.get();
  const std::wstring tip = platform::win::widen(spec.tooltip);
  // One element is kept for the terminator; a longer tooltip is cut.
  const size_t tip_length = std::min(tip.size(), std::size(data.szTip) - 1);
  std::memcpy(data.szTip, tip.data(), tip_length * sizeof(wchar_t));
  data.szTip[tip_length] = L'\0';

  if (!tray->add_icon()) return fail("the tray icon could not be added to the notification area");
  return tray;
}

Win32Tray::~Win32Tray() {
  // The icon is identified by its window and id, so it is deleted while the window still exists.
  if (shown_ && system_.notify) system_.notify(NIM_DELETE, data_);
  // The window goes before the menu and the icon it refers to.
  window_.reset();
}

bool Win32Tray::add_icon() {
  // If adding again fails, shown_ turns false and the destructor has nothing to delete.
  shown_ = system_.notify && system_.notify(NIM_ADD, data_);
  return shown_;
}

LRESULT CALLBACK Win32Tray::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* tray = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages that arrive before WM_NCCREATE find a null pointer and get the default handling.
  if (tray && message != WM_NCDESTROY) return tray->handle(hwnd, message, wparam, lparam);
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT Win32Tray::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kIconMessage) {
    // Without NIM_SETVERSION, wparam holds the icon id and lparam the mouse message.
    if (wparam == kIconId) on_icon_message(LOWORD(lparam));
    return 0;
  }
  // A failed registration leaves 0, which is WM_NULL; without the first test, the WM_NULL posted
  // after each popup would add the icon again.
  if (taskbar_created_ && message == taskbar_created_) {
    add_icon();  // a new taskbar starts empty
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void Win32Tray::on_icon_message(UINT mouse_message) {
  const auto event = event_of(mouse_message);
  if (!event) return;
  if (sink_.event) sink_.event(*event);
  if (mouse_message == WM_RBUTTONUP || (mouse_message == WM_LBUTTONUP && menu_on_left_click_)) show_menu();
}

void Win32Tray::show_menu() {
  if (!menu_ || item_ids_.empty() || !system_.popup) return;
  POINT at{};
  GetCursorPos(&at);
  const UINT chosen = system_.popup(menu_.get(), window_.get(), at);
  // Dismissal answers 0 and is dropped here; id 3 selects item_ids_[2]. The handler runs after the
  // menu has closed.
  if (chosen >= 1 && chosen <= item_ids_.size() && sink_.menu) sink_.menu(item_ids_[chosen - 1]);
}

}  // namespace tunora::shell::win32
