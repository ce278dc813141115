// The generated context of this program: its configuration, permission set, icon and asset
// table, as the shell is built from them. Produced once per run.
#pragma once

#include <span>

#include "config/app_config.h"
#include "lib/asset_table.h"
#include "shell/generated_context.h"

namespace tunora {

using shell::GeneratedContext;
using shell::Icon;
using shell::kIconSide;

// Pixels of the window and tray icon (defined in the generated icon.cpp).
std::span<const unsigned char> embedded_icon_rgba();

// The shell's asset lookup over `table`: request paths resolved and decompressed by serve_asset.
shell::AssetLookup asset_lookup(AssetTable table);

// Builds the context from the compiled-in tables. Throws when they are inconsistent.
GeneratedContext make_generated_context();

}  // namespace tunora
