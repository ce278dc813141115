/*
 * Assembles the shell's context from the compiled-in tables, checking the icon and the asset table
 * first.
 */
#include "lib/context.h"

#include <stdexcept>

namespace tunora {

shell::AssetLookup asset_lookup(AssetTable table) {
  // The captured copy holds only a span, so the entries themselves must outlive the lookup.
  return [table](std::string_view path) -> Result<shell::AssetAnswer> {
    auto answer = serve_asset(table, path);
    if (!answer) return Error{answer.error()};
    return shell::AssetAnswer{std::move(answer.value().content_type),
                              std::move(answer.value().body)};
  };
}

GeneratedContext make_generated_context() {
  const auto icon = embedded_icon_rgba();
  if (icon.size() != kIconSide * kIconSide * 4)
    throw std::runtime_error("the default window icon is not a 32x32 RGBA image");
  AssetTable assets(embedded_assets());
  // This key is resolve_asset's last candidate, so with it present every request path resolves to
  // some entry.
  if (!assets.find("/index.html"))
    throw std::runtime_error("the asset table holds no /index.html");
  return GeneratedContext{make_app_config(), make_permission_set(), Icon{icon},
                          asset_lookup(assets)};
}

}  // namespace tunora
