/*
 * Turns the name of an archive entry into a relative path, or refuses it. The name is cut at both
 * kinds of slash and each part is tested as Windows would open it, then appended to the result.
 * One bad part refuses the whole name; nothing is repaired except empty and "." parts, which are
 * dropped.
 */
#include "lib/updater/zip_entry_path.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/text.h"

namespace tunora::updater {
namespace {

// The part with its trailing dots and blanks removed, as Windows opens it.
std::string_view without_trailing_dots_and_blanks(std::string_view part) {
  while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
  // ".. " and "..." come out empty, "a.txt. " as "a.txt".
  return part;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices in every folder, whatever follows the
// first dot, and with blanks before it.
bool is_device_name(std::string_view part) {
  // "NUL.tar.gz" is cut to "NUL"; without a dot, find gives npos and the whole part is kept.
  std::string_view stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  // Also guarantees that lower[3] exists once the three-letter case has been handled.
  if (stem.size() != 3 && stem.size() != 4) return false;
  std::string lower(stem);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
  if (lower.size() == 3) return std::find(kPlain.begin(), kPlain.end(), lower) != kPlain.end();
  return (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '1' && lower[3] <= '9';
}

}  // namespace

Result<std::filesystem::path> zip_entry_path(std::string_view name) {
  // Comes first because the later error texts quote the name.
  if (!is_valid_utf8(name)) return fail("an update archive entry's name is not UTF-8");
  const std::string quoted = "the update archive entry \"" + std::string(name) + "\"";
  const auto outside = [&] { return fail(quoted + " points outside its folder"); };
  if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find(':') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return outside();

  std::filesystem::path relative;
  size_t start = 0;
  // "<=" lets a name ending in a slash yield one last empty part, which is skipped; start then
  // passes the size and the loop ends.
  while (start <= name.size()) {
    const size_t end = std::min(name.find_first_of("/\\", start), name.size());
    const std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    const std::string_view opened = without_trailing_dots_and_blanks(part);
    // Tested before the trailing-dot rule, so that ".. " is reported as leaving the folder. "a/.."
    // is refused as well, although it would stay inside.
    if (part == ".." || opened.empty()) return outside();
    if (is_device_name(part)) return fail(quoted + " names a device");
    if (opened.size() != part.size()) return fail(quoted + " has a name Windows changes");
    relative /= std::filesystem::path(std::u8string(part.begin(), part.end()));
  }
  if (relative.empty()) return outside();
  return relative;
}

}  // namespace tunora::updater
