// The program's build-time configuration and permission set: the values the shell is built
// with. Nothing here is read from disk or the environment at run time.
#pragma once

#include <cstdint>

#include "shell/config.h"

namespace tunora {

using shell::AppConfig;
using shell::PermissionSet;
using shell::UpdaterConfig;
using shell::WindowConfig;

AppConfig make_app_config();

// When this build's sources were made, in seconds since the epoch (SOURCE_DATE_EPOCH, else the
// last commit's time): the updater refuses a package whose signature names no version and is
// older.
std::int64_t build_time();
PermissionSet make_permission_set();

}  // namespace tunora
