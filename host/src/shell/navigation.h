// What a window's web view may show and where a link goes: the verdict on each navigation, new
// window and response the view asks about, from facts a backend gathers from its toolkit. Pure
// functions; any thread.
//
// The rules: the top frame shows the app's own page and nothing else; frames of the page may
// also hold local documents (data:, blob:, a srcdoc), which get no bridge; the user's browser
// opens an http(s) address only when the user asked for it (a click of theirs, not a script's).
#pragma once

#include <string_view>

namespace tunora::shell {

// The kinds of decision a web view asks for.
enum class PolicyKind {
  Navigation,   // a frame is about to load an address (top frame or not: the view cannot tell)
  NewWindow,    // a link or window.open() asks for a new window
  Response,     // a response arrived for a frame's load
};

// What the backend knows of one decision. An address the toolkit does not give is empty.
struct PolicyFacts {
  PolicyKind kind = PolicyKind::Navigation;
  std::string_view uri;
  bool user_gesture = false;      // started by the user's own input
  bool link_clicked = false;      // a navigation that follows a link (not a form, reload, script)
  bool top_frame_document = false;  // a response: the main resource of the top frame
};

struct PolicyVerdict {
  // False: the view's own default goes ahead with the load. True: the load is stopped.
  bool ignore = false;
  // The address to hand to the user's browser, when not empty.
  std::string_view open_in_browser;

  bool operator==(const PolicyVerdict&) const = default;
};

// The verdict on one decision for a page whose own origin is `origin`.
PolicyVerdict decide_policy(std::string_view origin, const PolicyFacts& facts);

// True for an address the top frame may show once committed: the app's own. Anything else
// (about:blank, about:srcdoc, data:, blob:, another origin) sends the window back to its start
// page; some of those commit without any response to stop.
bool top_frame_may_show(std::string_view origin, std::string_view uri);

}  // namespace tunora::shell
