#include "backend_fixture.h"

#include <windows.h>

#include <string>
#include <vector>

namespace tunora::test {

shell::GeneratedContext test_context() {
  shell::WindowConfig main;
  main.label = "main";
  main.title = "Tunora";
  main.url = "index.html";
  main.width = 400;
  main.height = 700;
  main.min_width = 360;
  main.min_height = 600;
  main.decorations = false;
  main.transparent = true;
  main.shadow = false;
  main.user_agent = "Tunora/1.0";
  shell::AppConfig config;
  config.product_name = "Tunora";
  config.version = "1.0.0";
  config.identifier = kTestIdentifier;
  config.scheme = "tunora";
  config.windows.push_back(main);
  static const std::vector<unsigned char> icon(shell::kIconSide * shell::kIconSide * 4, 0xff);
  return shell::GeneratedContext{
      std::move(config),
      shell::PermissionSet({"window.minimize", "window.isMinimized", "window.title"}),
      shell::Icon{icon},
      [](std::string_view path) -> Result<shell::AssetAnswer> {
        if (path == "/missing") return fail("no such page file");
        return shell::AssetAnswer{"text/javascript", "served " + std::string(path)};
      }};
}

std::filesystem::path fake_loader_path() {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return std::filesystem::path(self).parent_path() / "fake-webview2" / "WebView2Loader.dll";
}

}  // namespace tunora::test
