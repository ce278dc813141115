// The setup hook and the tray's handlers, against a fake application that records each step.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fakes/shell_fakes.h"
#include "lib/setup.h"

namespace tunora {
namespace {

using shell::ButtonState;
using shell::MouseButton;
using shell::TrayEvent;
using shell::TrayEventKind;

using fakes::FakeApp;
using fakes::Log;

TEST(SetupHook, BuildsTheMenuAndTheTrayIconInOrder) {
  FakeApp app;
  ASSERT_TRUE(setup_app(app).ok());
  // The whole log is compared, so a missing, extra or reordered step fails just as a wrong label
  // does.
  EXPECT_EQ(app.log, (Log{"item show Pokaži", "item quit Izlaz", "menu show quit", "tray"}));

  // Fatal on purpose: the next line dereferences the tray.
  ASSERT_TRUE(app.tray);
  const auto& tray = *app.tray;
  EXPECT_EQ(tray.tooltip, "Tunora");
  // A left click has to reach on_tray_event, which brings the window forward, rather than open the
  // menu.
  EXPECT_FALSE(tray.menu_on_left_click);
  ASSERT_EQ(tray.menu.size(), 2u);
  EXPECT_EQ(tray.menu[0].text, "Pokaži");
  EXPECT_EQ(tray.menu[1].text, "Izlaz");
  EXPECT_TRUE(tray.menu[0].enabled && tray.menu[1].enabled);
  // The icon's pixels are copied: the tray owns its image.
  const auto& icon = app.default_icon().rgba;
  // This form of std::equal takes its length from the icon alone, so the sizes must match before
  // it reads the tray's pixels.
  ASSERT_EQ(tray.rgba.size(), icon.size());
  EXPECT_TRUE(std::equal(icon.begin(), icon.end(), tray.rgba.begin()));
  EXPECT_NE(tray.rgba.data(), icon.data());
  // The TrayHandlers fixture calls both handlers without checking them first.
  EXPECT_TRUE(tray.on_menu && tray.on_tray_event);
}

TEST(SetupHook, TheFirstFailingStepEndsItWithItsText) {
  // The log includes the failing step itself, because the fake records a step and then fails it.
  // With "menu", for instance, both items and "menu show quit" are logged, but "tray" is not.
  struct Case {
    std::string step, error;
    Log log;
  };
  const std::vector<Case> cases = {
      {"item show", "no item show", {"item show Pokaži"}},
      {"item quit", "no item quit", {"item show Pokaži", "item quit Izlaz"}},
      {"menu", "no menu", {"item show Pokaži", "item quit Izlaz", "menu show quit"}},
      {"tray", "no tray host", {"item show Pokaži", "item quit Izlaz", "menu show quit", "tray"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    FakeApp app;
    app.fail_at = c.step;
    auto result = setup_app(app);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(app.log, c.log);
    // This holds for the "tray" case too: the attempt is logged, yet no tray is left behind.
    EXPECT_FALSE(app.tray);
  }
}

TEST(SetupHook, AMissingDefaultIconEndsItBeforeTheTrayIsBuilt) {
  FakeApp app;
  app.drop_icon();
  auto result = setup_app(app);
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(result.error().empty());
  // The log stops after the menu, so a missing icon is noticed only once the menu exists, and the
  // tray step is never tried.
  EXPECT_EQ(app.log, (Log{"item show Pokaži", "item quit Izlaz", "menu show quit"}));
}

class TrayHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so the helpers below can
    // dereference the tray unchecked.
    ASSERT_TRUE(setup_app(app_).ok());
    // Drops the four setup entries, so that each test compares only what its handler did.
    app_.log.clear();
  }
  void menu(std::string_view id) { app_.tray->on_menu(app_, id); }
  void event(TrayEvent e) { app_.tray->on_tray_event(app_, e); }

  FakeApp app_;
  const Log front_{"show", "unminimize", "focus"};
};

TEST_F(TrayHandlers, ShowBringsTheMainWindowToTheFront) {
  menu("show");
  EXPECT_EQ(app_.windows_asked, (Log{"main"}));
  EXPECT_EQ(app_.log, front_);
}

TEST_F(TrayHandlers, EachStepOfBringToFrontRunsWhenOthersFail) {
  // A failing step is still logged, so the full sequence shows that no failure cuts the rest
  // short.
  app_.main_window.failing = {"show", "unminimize", "focus"};
  menu("show");
  EXPECT_EQ(app_.log, front_);
  app_.log.clear();
  app_.main_window.failing = {"show"};
  event({TrayEventKind::Click, MouseButton::Left, ButtonState::Released});
  EXPECT_EQ(app_.log, front_);
}

TEST_F(TrayHandlers, WithoutAMainWindowNothingHappens) {
  app_.has_main_window = false;
  menu("show");
  event({TrayEventKind::Click, MouseButton::Left, ButtonState::Released});
  // One lookup for each handler call: the window is asked for at the time of the event, not kept
  // from setup.
  EXPECT_EQ(app_.windows_asked, (Log{"main", "main"}));
  EXPECT_TRUE(app_.log.empty());
}

TEST_F(TrayHandlers, QuitExitsWithCodeZero) {
  menu("quit");
  EXPECT_EQ(app_.log, (Log{"exit 0"}));
}

TEST_F(TrayHandlers, OtherMenuIdsDoNothing) {
  // Near misses: other case, a trailing space, the item's label instead of its id, and the
  // window's name. The id must match exactly.
  for (std::string_view id : {"", "Show", "quit ", "Izlaz", "main"}) menu(id);
  EXPECT_TRUE(app_.log.empty());
}

TEST_F(TrayHandlers, OnlyTheLeftButtonsReleaseBringsTheWindowForward) {
  // The accepted event goes first, which shows that the handler works before the silence below is
  // taken as a result.
  event({TrayEventKind::Click, MouseButton::Left, ButtonState::Released});
  EXPECT_EQ(app_.log, front_);

  // Enter, Move and Leave carry the left button and Released, so only their kind can rule them
  // out. A double click is ignored in both states.
  const std::vector<TrayEvent> ignored = {
      {TrayEventKind::Click, MouseButton::Left, ButtonState::Pressed},
      {TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Pressed},
      {TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Released},
      {TrayEventKind::Click, MouseButton::Right, ButtonState::Pressed},
      {TrayEventKind::Click, MouseButton::Right, ButtonState::Released},
      {TrayEventKind::Click, MouseButton::Middle, ButtonState::Released},
      {TrayEventKind::Enter, MouseButton::Left, ButtonState::Released},
      {TrayEventKind::Move, MouseButton::Left, ButtonState::Released},
      {TrayEventKind::Leave, MouseButton::Left, ButtonState::Released},
  };
  app_.log.clear();
  for (const auto& e : ignored) event(e);
  EXPECT_TRUE(app_.log.empty());
}

}  // namespace
}  // namespace tunora
