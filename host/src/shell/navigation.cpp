#include "shell/navigation.h"

#include "base/text.h"
#include "shell/origin.h"

namespace tunora::shell {
namespace {

bool is_web_address(std::string_view uri) {
  return ascii_istarts_with(uri, "http://") || ascii_istarts_with(uri, "https://");
}

// Local documents a frame of the page may hold.
bool is_local_document(std::string_view uri) {
  return uri == "about:srcdoc" || uri.starts_with("data:") || uri.starts_with("blob:");
}

constexpr PolicyVerdict kProceed{false, {}};
constexpr PolicyVerdict kIgnore{true, {}};

}  // namespace

PolicyVerdict decide_policy(std::string_view origin, const PolicyFacts& facts) {
  const bool own = !facts.uri.empty() && is_app_uri(origin, facts.uri);
  switch (facts.kind) {
    case PolicyKind::Response:
      // A local document let through for the page's frames is stopped here when it would
      // replace the page in the top frame.
      return !facts.top_frame_document || own ? kProceed : kIgnore;
    case PolicyKind::NewWindow:
      // No window but the app's: a web address the user asked for opens in their browser.
      if (facts.user_gesture && is_web_address(facts.uri)) return {true, facts.uri};
      return kIgnore;
    case PolicyKind::Navigation:
      // This decision does not tell the top frame from the others: the response decision keeps
      // local documents out of the top frame, and the committed address is watched for those
      // that have no response (about:srcdoc). about:blank has no response to stop, and a frame
      // starts out with an empty document anyway, so it is refused here.
      if (own || is_local_document(facts.uri)) return kProceed;
      if (facts.user_gesture && facts.link_clicked && is_web_address(facts.uri))
        return {true, facts.uri};
      return kIgnore;
  }
  return kIgnore;
}

bool top_frame_may_show(std::string_view origin, std::string_view uri) {
  return !uri.empty() && is_app_uri(origin, uri);
}

}  // namespace tunora::shell
