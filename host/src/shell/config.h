// What the shell is told about the program it runs: identity, windows, updater settings and the
// permission set of the page. The values are the product's (handed in when the application is
// built); the shell only reads them. Read-only after construction; any thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tunora::shell {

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
  std::string scheme;          // the page's own scheme, served on SCHEME://localhost
  std::string dev_url;         // development server, used only by development builds
  std::vector<WindowConfig> windows;
  UpdaterConfig updater;
};

// Shell operations the page may call, as "facility.operation". Deny by default: anything not
// listed is refused. Every entry applies to the app's windows and the app's own origin.
class PermissionSet {
 public:
  explicit PermissionSet(const std::vector<std::string_view>& operations,
                         std::vector<std::string> http_scope = {});
  bool allows(std::string_view operation) const;
  size_t size() const { return allowed_.size(); }

  // The HTTP facility's scope: the addresses its operations may reach, as patterns in which "**"
  // stands for any text and "*" for any text without "/" (e.g. "https://**"). The scheme is
  // compared without regard to letter case. No pattern, no address.
  bool allows_url(std::string_view url) const;
  const std::vector<std::string>& http_scope() const { return http_scope_; }

 private:
  std::unordered_set<std::string> allowed_;
  std::vector<std::string> http_scope_;
};

}  // namespace tunora::shell
