// Build-time configuration and permission set of the program. Read-only; nothing here is read
// from disk or the environment at run time.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tunora {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;             // entry document of the asset table
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool center = false;
  bool skip_taskbar = false;
  bool visible = true;
  bool focus = true;
  bool always_on_top = false;
  bool zoom_hotkeys = false;
  bool scripting = true;
  std::string user_agent;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;          // base64 of the two-line public-key file
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;      // names the per-user data folders
  std::string dev_url;         // development server, used only by development builds
  std::vector<WindowConfig> windows;
  UpdaterConfig updater;
};

// Shell operations the page may call, as "facility.operation". Deny by default: anything not
// listed is refused. Every entry applies to the window "main" and the app's own origin.
class PermissionSet {
 public:
  explicit PermissionSet(const std::vector<std::string_view>& operations);
  bool allows(std::string_view operation) const;
  size_t size() const { return allowed_.size(); }

 private:
  std::unordered_set<std::string> allowed_;
};

AppConfig make_app_config();
PermissionSet make_permission_set();

}  // namespace tunora
