// The Win32 tray driven through its hidden window's messages, with the notification area and
// the popup menu replaced by recorders; and once with the system's own popup menu, driven by
// posted keys.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "shell/windows/tray_windows.h"

namespace tunora::shell {
// Drives Win32Tray by posting messages to its hidden window, and compares what it passes to the
// TraySystem hooks and the TraySink callbacks. The fixture records the calls to both, while
// `notify_succeeds` and `pick` decide what the hooks answer. A posted message has no effect until
// pump() dispatches it, so a step sets the answers, posts, pumps and then compares. The last test
// keeps the system's popup menu, whose own message loop has to be fed by a timer. Equality of
// events is defined here so that whole lists of them can be compared.
bool operator==(const TrayEvent& a, const TrayEvent& b) {
  return a.kind == b.kind && a.button == b.button && a.state == b.state;
}
}  // namespace tunora::shell

namespace tunora::shell::win32 {
namespace {

// Dispatches every message waiting for this thread's windows.
void pump() {
  MSG msg;
  // PeekMessageW returns at once when the queue is empty, where GetMessageW would block the test.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The data is a copy, but its icon is still a handle, so the pixels have to be read while the tray
// exists.
struct NotifyCall {
  DWORD message;
  NOTIFYICONDATAW data;
};

// Holds copies of the texts and states, read during the popup call, so that nothing depends on the
// menu's handle afterwards.
struct MenuShown {
  HWND owner;
  std::vector<std::wstring> texts;
  std::vector<bool> enabled;
};

// The hooks capture `this`. A tray is a local of its test and goes before the fixture does, so the
// removal it reports at its end still finds the lists alive.
class TrayTest : public ::testing::Test {
 protected:
  TrayIconSpec spec(bool menu_on_left_click = false) {
    TrayIconSpec s;
    s.side = 32;
    // All zero means fully transparent; two pixels are then set to tell colour order and alpha
    // apart.
    s.rgba.assign(32 * 32 * 4, 0);
    // Top left pixel opaque red, the next one half-transparent blue.
    s.rgba[0] = 255, s.rgba[3] = 255;
    // With four bytes a pixel the second one starts at index 4, so 6 is its blue and 7 its alpha.
    s.rgba[6] = 255, s.rgba[7] = 128;
    s.tooltip = "Tunora";
    s.menu = {{"show", "Pokaži", true}, {"quit", "Izlaz", true}};
    s.menu_on_left_click = menu_on_left_click;
    return s;
  }

  std::unique_ptr<Win32Tray> make(const TrayIconSpec& s) {
    TraySink sink{
        .menu = [this](std::string_view id) { chosen.emplace_back(id); },
        .event = [this](const TrayEvent& e) { events.push_back(e); },
    };
    TraySystem system{
        .notify = [this](DWORD message, NOTIFYICONDATAW& data) {
          notified.push_back({message, data});
          // Read at the time of the call, so a test has to clear the flag before make().
          return notify_succeeds;
        },
        .popup = [this](HMENU menu, HWND owner, POINT) -> UINT {
          MenuShown shown{owner, {}, {}};
          for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            wchar_t text[64] = {};
            GetMenuStringW(menu, i, text, 64, MF_BYPOSITION);
            shown.texts.push_back(text);
            // Either flag makes an item impossible to choose, so both count as disabled.
            shown.enabled.push_back(!(GetMenuState(menu, i, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED)));
          }
          menus.push_back(shown);
          // The user picks the item at `pick` (0 = dismissed the menu).
          return pick ? GetMenuItemID(menu, pick - 1) : 0;
        },
    };
    // The hooks go in at creation because the icon is already added there.
    auto tray = Win32Tray::create(s, std::move(sink), std::move(system));
    if (!tray) {
      // A failed creation gives null and leaves its text in `error` for the test to compare.
      error = tray.error();
      return nullptr;
    }
    // value() yields a named object, and a unique_ptr cannot be copied out of it.
    return std::move(tray.value());
  }

  void mouse(Win32Tray& tray, UINT mouse_message) {
    // The notification area sends the icon's id in wParam and the mouse message in lParam; this
    // builds the same pair.
    ASSERT_TRUE(PostMessageW(tray.window(), Win32Tray::kIconMessage, Win32Tray::kIconId, mouse_message));
    pump();
  }

  std::vector<NotifyCall> notified;
  std::vector<MenuShown> menus;
  std::vector<std::string> chosen;
  std::vector<TrayEvent> events;
  bool notify_succeeds = true;
  int pick = 0;
  std::string error;
};

TEST_F(TrayTest, AddsTheIconWithTooltipAndCallbackAndRemovesItAtTheEnd) {
  auto tray = make(spec());
  ASSERT_TRUE(tray) << error;
  ASSERT_EQ(notified.size(), 1u);
  const NOTIFYICONDATAW& added = notified[0].data;
  EXPECT_EQ(notified[0].message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(added.hWnd, tray->window());
  EXPECT_EQ(added.uCallbackMessage, Win32Tray::kIconMessage);
  // Masked, so that the tray may set further flags without failing the test.
  EXPECT_EQ(added.uFlags & (NIF_MESSAGE | NIF_ICON | NIF_TIP), static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
  EXPECT_STREQ(added.szTip, L"Tunora");
  EXPECT_FALSE(IsWindowVisible(tray->window()));

  // The icon's pixels, read back: RGBA turned into the system's BGRA, alpha kept.
  ICONINFO info{};
  // GetIconInfo makes new bitmaps that belong to the caller, hence the two DeleteObject calls
  // below.
  ASSERT_TRUE(GetIconInfo(added.hIcon, &info));
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
  bmi.bmiHeader.biWidth = 32;
  // A negative height asks for rows from the top down. With a positive one the first bytes would
  // be the bottom row, where no pixel was set.
  bmi.bmiHeader.biHeight = -32;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  std::vector<unsigned char> bgra(32 * 32 * 4);
  HDC dc = GetDC(nullptr);
  // The result is the number of rows copied, so 32 means the whole image.
  ASSERT_EQ(GetDIBits(dc, info.hbmColor, 0, 32, bgra.data(), &bmi, DIB_RGB_COLORS), 32);
  ReleaseDC(nullptr, dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  // Red 255,0,0,255 becomes 0,0,255,255, and blue 0,0,255,128 becomes 255,0,0,128. The blue stays
  // 255, so it is not multiplied by its alpha.
  EXPECT_EQ(std::vector<unsigned char>(bgra.begin(), bgra.begin() + 8),
            (std::vector<unsigned char>{0, 0, 255, 255, 255, 0, 0, 128}));

  // Kept aside, because the tray can no longer be asked once it is destroyed.
  const HWND window = tray->window();
  tray.reset();
  ASSERT_EQ(notified.size(), 2u);
  EXPECT_EQ(notified[1].message, static_cast<DWORD>(NIM_DELETE));
  EXPECT_EQ(notified[1].data.hWnd, window);
  EXPECT_EQ(notified[1].data.uID, added.uID);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(TrayTest, LeftButtonReportsClicksAndNeverOpensTheMenu) {
  auto tray = make(spec());
  ASSERT_TRUE(tray) << error;
  mouse(*tray, WM_LBUTTONDOWN);
  mouse(*tray, WM_LBUTTONUP);
  mouse(*tray, WM_LBUTTONDBLCLK);
  mouse(*tray, WM_MBUTTONUP);
  // Windows sends the double-click message in place of the second button-down, so it counts as
  // Pressed.
  const std::vector<TrayEvent> expected = {
      {TrayEventKind::Click, MouseButton::Left, ButtonState::Pressed},
      {TrayEventKind::Click, MouseButton::Left, ButtonState::Released},
      {TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Pressed},
      {TrayEventKind::Click, MouseButton::Middle, ButtonState::Released},
  };
  EXPECT_EQ(events, expected);
  EXPECT_TRUE(menus.empty());
  EXPECT_TRUE(chosen.empty());
}

TEST_F(TrayTest, RightButtonReleaseOpensTheTwoItemMenuAndReportsTheChoice) {
  auto tray = make(spec());
  ASSERT_TRUE(tray) << error;
  mouse(*tray, WM_RBUTTONDOWN);
  EXPECT_TRUE(menus.empty());  // the press alone opens nothing

  // Set before the release, because the popup hook runs while that message is being dispatched.
  pick = 2;
  mouse(*tray, WM_RBUTTONUP);
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].owner, tray->window());
  // The UTF-8 label must arrive as UTF-16; the escape stands for "ž".
  EXPECT_EQ(menus[0].texts, (std::vector<std::wstring>{L"Poka\u017Ei", L"Izlaz"}));
  EXPECT_EQ(menus[0].enabled, (std::vector<bool>{true, true}));
  // The sink gets the item's id, not its label.
  EXPECT_EQ(chosen, std::vector<std::string>{"quit"});
  // The release is reported as well, before the menu.
  ASSERT_EQ(events.size(), 2u);
  // Index 0 is the press sent before the menu was asked for.
  EXPECT_EQ(events[1], (TrayEvent{TrayEventKind::Click, MouseButton::Right, ButtonState::Released}));

  pick = 1;
  mouse(*tray, WM_RBUTTONUP);
  pick = 0;  // dismissed
  mouse(*tray, WM_RBUTTONUP);
  // The dismissed menu adds no choice, though it counts among the three that were shown.
  EXPECT_EQ(chosen, (std::vector<std::string>{"quit", "show"}));
  EXPECT_EQ(menus.size(), 3u);
}

TEST_F(TrayTest, MenuOnTheLeftButtonWhenTheSpecAsksForIt) {
  auto tray = make(spec(/*menu_on_left_click=*/true));
  ASSERT_TRUE(tray) << error;
  pick = 1;
  // The release alone is enough to open the menu.
  mouse(*tray, WM_LBUTTONUP);
  EXPECT_EQ(chosen, std::vector<std::string>{"show"});
}

TEST_F(TrayTest, DisabledItemsAreGreyed) {
  TrayIconSpec s = spec();
  s.menu[1].enabled = false;
  auto tray = make(s);
  ASSERT_TRUE(tray) << error;
  mouse(*tray, WM_RBUTTONUP);
  ASSERT_EQ(menus.size(), 1u);
  // A disabled item stays in the menu at its place; it is not left out.
  EXPECT_EQ(menus[0].enabled, (std::vector<bool>{true, false}));
}

TEST_F(TrayTest, ANewTaskbarGetsTheSameIconAgain) {
  auto tray = make(spec());
  ASSERT_TRUE(tray) << error;
  // Registering the same text gives the same number throughout the session, so this is the number
  // Explorer's broadcast carries.
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  // Explorer broadcasts the message to every top-level window; post it the same way.
  ASSERT_TRUE(PostMessageW(tray->window(), taskbar_created, 0, 0));
  pump();
  ASSERT_EQ(notified.size(), 2u);
  // Added, not modified: a new taskbar knows nothing of the earlier icon.
  EXPECT_EQ(notified[1].message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(notified[1].data.hIcon, notified[0].data.hIcon);
  EXPECT_EQ(notified[1].data.uID, notified[0].data.uID);
  EXPECT_STREQ(notified[1].data.szTip, L"Tunora");
  // The icon still answers after being added again.
  pick = 1;
  mouse(*tray, WM_RBUTTONUP);
  EXPECT_EQ(chosen, std::vector<std::string>{"show"});
}

TEST_F(TrayTest, WindowIsTopLevelSoItHearsBroadcasts) {
  auto tray = make(spec());
  ASSERT_TRUE(tray) << error;
  // Message-only windows (parent HWND_MESSAGE) never receive "TaskbarCreated".
  EXPECT_EQ(GetAncestor(tray->window(), GA_PARENT), GetDesktopWindow());
}

TEST_F(TrayTest, FailuresToBuildTheIconAreReported) {
  TrayIconSpec wrong_size = spec();
  // 16 bytes, where 32 * 32 * 4 = 4096 are needed.
  wrong_size.rgba.resize(16);
  EXPECT_FALSE(make(wrong_size));
  EXPECT_EQ(error, "the tray icon image is not a 32 by 32 RGBA image");
  // The image is refused before the notification area is asked for anything.
  EXPECT_TRUE(notified.empty());

  notify_succeeds = false;
  EXPECT_FALSE(make(spec()));
  EXPECT_EQ(error, "the tray icon could not be added to the notification area");
}

TEST_F(TrayTest, LongTooltipsAreCutToTheNotificationAreasLimit) {
  TrayIconSpec s = spec();
  s.tooltip = std::string(300, 'x');
  auto tray = make(s);
  ASSERT_TRUE(tray) << error;
  // szTip has room for 128 characters including the closing zero, so 127 of the 300 remain.
  EXPECT_EQ(std::wstring(notified[0].data.szTip), std::wstring(127, L'x'));
}

}  // namespace
}  // namespace tunora::shell::win32

namespace tunora::shell::win32 {
namespace {

// The real popup menu, driven by keys posted from a timer while its modal loop runs.
int g_keys_sent = 0;
// A timer callback gets no pointer of the caller's, so the progress is kept in a global that the
// test resets. Each tick posts one key. When the keys are used up, EndMenu closes a menu that is
// still open, so the test cannot hang in it.
void CALLBACK press_keys(HWND, UINT, UINT_PTR id, DWORD) {
  // Down twice goes to the second item; Enter chooses it; Escape (a fallback) closes the menu.
  static constexpr WPARAM kKeys[] = {VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE, VK_ESCAPE};
  if (g_keys_sent >= static_cast<int>(std::size(kKeys))) {
    KillTimer(nullptr, id);
    EndMenu();
    return;
  }
  // "#32768" is the window class of popup menus. Until one is open a tick posts nothing and does
  // not advance, so no key is lost.
  const HWND menu = FindWindowW(L"#32768", nullptr);
  if (!menu) return;
  PostMessageW(menu, WM_KEYDOWN, kKeys[g_keys_sent++], 0);
}

TEST(TrayRealMenu, TheSystemsPopupMenuAnswersTheChosenItem) {
  std::vector<std::string> chosen;
  // Starts from the real hooks and replaces just the notification, which leaves the system's popup
  // in use.
  TraySystem system = real_tray_system();
  system.notify = [](DWORD, NOTIFYICONDATAW&) { return true; };  // no taskbar under test
  TrayIconSpec spec;
  spec.rgba.assign(32 * 32 * 4, 255);
  spec.tooltip = "Tunora";
  spec.menu = {{"show", "Pokaži", true}, {"quit", "Izlaz", true}};
  spec.menu_on_left_click = false;
  auto tray = Win32Tray::create(spec, TraySink{.menu = [&](std::string_view id) { chosen.emplace_back(id); }, .event = nullptr},
                                std::move(system));
  ASSERT_TRUE(tray) << tray.error();
  g_keys_sent = 0;
  // Without a window the id passed in is ignored, and the returned one is what KillTimer needs.
  // The 50 milliseconds are the pause between keys.
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, press_keys);
  ASSERT_NE(timer, 0u);
  ASSERT_TRUE(PostMessageW(tray.value()->window(), Win32Tray::kIconMessage, Win32Tray::kIconId, WM_RBUTTONUP));
  // Dispatching the release does not return until the menu closes; meanwhile the menu's own loop
  // dispatches the timer messages.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  // Enter is the third of five keys, so the timer is normally still running when the menu has
  // closed.
  KillTimer(nullptr, timer);
  EXPECT_EQ(chosen, std::vector<std::string>{"quit"});
}

}  // namespace
}  // namespace tunora::shell::win32
