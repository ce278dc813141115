// Windows only: the shell's "open" with a ready command-line text, for callers that compose
// the text themselves (an MSI property such as LAUNCHAPPARGS="..." follows msiexec's rules,
// not those of one quoted argument). Portable code uses spawn_detached and
// open_with_default_handler from platform.h, which are built on it.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace tunora::platform::win {

// Starts `file` through ShellExecuteExW with the verb "open", a normally shown window and
// `parameters` (UTF-8) as the command-line text after the program's own quoted path. Does not
// wait for the program. An installer that asks for elevation gets the consent prompt. Fails
// with os_error_text when the shell cannot start it. Any thread.
Result<void> shell_open(const std::filesystem::path& file, std::string_view parameters);

}  // namespace tunora::platform::win
