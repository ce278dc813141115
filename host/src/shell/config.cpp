/*
 * Answers whether the page may call an operation and whether an address lies in the HTTP scope.
 * Operations are matched by exact name, addresses by glob patterns of which one match is enough.
 */
#include "shell/config.h"

#include "base/text.h"

namespace tunora::shell {
namespace {

// Glob match: "**" any text, "*" any text without "/", every other character itself.
bool glob_match(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.starts_with("**")) {
    for (size_t skip = 0; skip <= text.size(); ++skip)
      if (glob_match(pattern.substr(2), text.substr(skip))) return true;
    return false;
  }
  if (pattern.front() == '*') {
    for (size_t skip = 0; skip <= text.size(); ++skip) {
      if (glob_match(pattern.substr(1), text.substr(skip))) return true;
      // The slash itself is never skipped: "a*c" matches "abc" but not "ab/c", where the search
      // stops after "b".
      if (skip < text.size() && text[skip] == '/') break;
    }
    return false;
  }
  return !text.empty() && pattern.front() == text.front() &&
         glob_match(pattern.substr(1), text.substr(1));
}

}  // namespace

PermissionSet::PermissionSet(const std::vector<std::string_view>& operations,
                             std::vector<std::string> http_scope)
    : http_scope_(std::move(http_scope)) {
  // The names are copied, so the views need not outlive the constructor; duplicates count once in
  // size().
  for (auto op : operations) allowed_.emplace(op);
}

bool PermissionSet::allows(std::string_view operation) const {
  return allowed_.count(std::string(operation)) != 0;
}

bool PermissionSet::allows_url(std::string_view url) const {
  std::string normalised(url);
  if (const size_t colon = normalised.find(':'); colon != std::string::npos)
    normalised = ascii_lowercase(normalised.substr(0, colon)) + normalised.substr(colon);
  for (const auto& pattern : http_scope_)
    if (glob_match(pattern, normalised)) return true;
  return false;
}

}  // namespace tunora::shell
