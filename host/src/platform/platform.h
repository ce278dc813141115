// Facts of the operating system that product code needs. posix/ implements them now; a windows/
// folder can stand beside it later. No toolkit headers here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tunora::platform {

// The per-user application data folder for `identifier` (on Linux "$XDG_DATA_HOME/identifier",
// falling back to "$HOME/.local/share/identifier"; RoamingAppData on Windows). The folder is not
// created. Fails with "unknown path" when the user's base folder cannot be determined.
Result<std::filesystem::path> app_data_dir(std::string_view identifier);

}  // namespace tunora::platform
