// Quoting of one argument for a Windows command line. Pure text: built on every system, because
// the update step composes Windows installer command lines wherever it runs its tests.
#include "platform/platform.h"

namespace tunora::platform {

std::string quote_windows_argument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(arg);
  std::string out = "\"";
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them; before a quote each is doubled and
    // the quote itself escaped.
    if (c == '"') out.append(backslashes * 2 + 1, '\\');
    else out.append(backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');  // the closing quote follows
  out.push_back('"');
  return out;
}

}  // namespace tunora::platform
