// The verdict on each navigation, new window and response of a window's web view, and the top
// frame's committed address.
#include <gtest/gtest.h>

#include "shell/navigation.h"

namespace tunora::shell {
namespace {

constexpr std::string_view kOrigin = "tunora://localhost";

TEST(Navigation, VerdictsByKindAddressAndGesture) {
  using K = PolicyKind;
  struct Case {
    PolicyFacts facts;
    bool ignore;
    std::string_view opened;   // what reaches the user's browser
  };
  const Case cases[] = {
      // The app's own page loads anywhere; local documents may load into frames.
      {{K::Navigation, "tunora://localhost/"}, false, ""},
      {{K::Navigation, "tunora://localhost"}, false, ""},
      {{K::Navigation, "tunora://localhost/index.html?x#y"}, false, ""},
      {{K::Navigation, "about:srcdoc"}, false, ""},
      {{K::Navigation, "data:text/html,<p>x</p>"}, false, ""},
      {{K::Navigation, "blob:tunora://localhost/1234"}, false, ""},
      // Nothing else; a web link the user clicked goes to the browser instead.
      {{K::Navigation, "about:blank"}, true, ""},
      {{K::Navigation, "about:blank#x"}, true, ""},
      {{K::Navigation, ""}, true, ""},
      {{K::Navigation, "tunora://localhost.evil/"}, true, ""},
      {{K::Navigation, "tunora://other/"}, true, ""},
      {{K::Navigation, "file:///etc/passwd"}, true, ""},
      {{K::Navigation, "javascript:alert(1)"}, true, ""},
      {{K::Navigation, "https://example.invalid/", true, true}, true, "https://example.invalid/"},
      {{K::Navigation, "HTTP://example.invalid/", true, true}, true, "HTTP://example.invalid/"},
      {{K::Navigation, "https://example.invalid/", false, true}, true, ""},   // a script's click
      {{K::Navigation, "https://example.invalid/", true, false}, true, ""},   // a form, a reload
      {{K::Navigation, "ftp://example.invalid/", true, true}, true, ""},
      {{K::Navigation, "https:example.invalid", true, true}, true, ""},
      // A new window never opens: the user's web links go to the browser.
      {{K::NewWindow, "https://example.invalid/a", true}, true, "https://example.invalid/a"},
      {{K::NewWindow, "http://example.invalid/a", true, false}, true, "http://example.invalid/a"},
      {{K::NewWindow, "https://example.invalid/a", false}, true, ""},          // window.open()
      {{K::NewWindow, "ftp://example.invalid/", true}, true, ""},
      {{K::NewWindow, "tunora://localhost/", true}, true, ""},
      {{K::NewWindow, "", true}, true, ""},
      // Responses: only the top frame's document is judged, and only the app's own is shown.
      {{K::Response, "tunora://localhost/", false, false, true}, false, ""},
      {{K::Response, "blob:tunora://localhost/1234", false, false, false}, false, ""},
      {{K::Response, "data:text/html,x", false, false, false}, false, ""},
      {{K::Response, "blob:tunora://localhost/1234", false, false, true}, true, ""},
      {{K::Response, "data:text/html,x", false, false, true}, true, ""},
      {{K::Response, "https://example.invalid/", true, true, true}, true, ""},
      {{K::Response, "", false, false, true}, true, ""},
  };
  for (const auto& c : cases) {
    const PolicyVerdict verdict = decide_policy(kOrigin, c.facts);
    const auto label = testing::Message() << "kind " << static_cast<int>(c.facts.kind) << " uri '"
                                          << c.facts.uri << "' gesture " << c.facts.user_gesture
                                          << " link " << c.facts.link_clicked;
    EXPECT_EQ(verdict.ignore, c.ignore) << label;
    EXPECT_EQ(verdict.open_in_browser, c.opened) << label;
  }
}

TEST(Navigation, TheTopFrameShowsOnlyTheAppsOwnAddresses) {
  const std::pair<std::string_view, bool> cases[] = {
      {"tunora://localhost/", true},
      {"tunora://localhost/index.html#x", true},
      {"about:srcdoc", false},
      {"about:blank", false},
      {"data:text/html,x", false},
      {"blob:tunora://localhost/1234", false},
      {"tunora://localhost.evil/", false},
      {"https://example.invalid/", false},
      {"", false},
  };
  for (const auto& [uri, shown] : cases) EXPECT_EQ(top_frame_may_show(kOrigin, uri), shown) << uri;
  EXPECT_TRUE(top_frame_may_show("http://127.0.0.1:5175", "http://127.0.0.1:5175/"));
  EXPECT_FALSE(top_frame_may_show("http://127.0.0.1:5175", "http://127.0.0.1:5176/"));
}

}  // namespace
}  // namespace tunora::shell
