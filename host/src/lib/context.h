// The generated context: everything the shell is built from, produced once per run.
#pragma once

#include <span>

#include "config/app_config.h"
#include "lib/asset_table.h"

namespace tunora {

inline constexpr size_t kIconSide = 32;

struct Icon {
  std::span<const unsigned char> rgba;   // kIconSide * kIconSide * 4 bytes, straight alpha
};

// Pixels of the window and tray icon (defined in the generated icon.cpp).
std::span<const unsigned char> embedded_icon_rgba();

struct GeneratedContext {
  AppConfig config;
  PermissionSet permissions;
  Icon default_icon;
  AssetTable assets;
};

// Builds the context from the compiled-in tables. Throws when they are inconsistent.
GeneratedContext make_generated_context();

}  // namespace tunora
