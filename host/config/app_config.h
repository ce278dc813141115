// The program's build-time configuration and permission set: the values the shell is built
// with. Nothing here is read from disk or the environment at run time.
#pragma once

#include "shell/config.h"

namespace tunora {

using shell::AppConfig;
using shell::PermissionSet;
using shell::UpdaterConfig;
using shell::WindowConfig;

AppConfig make_app_config();
PermissionSet make_permission_set();

}  // namespace tunora
