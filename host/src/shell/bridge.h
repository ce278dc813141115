// The bridge core: everything between a message the page posts and the handler that answers it,
// free of any toolkit. A backend hands each message over with the address its view shows; the
// core checks the origin and the run's token, decodes the message, sends host commands (names
// without a ".") to the product's dispatcher and shell operations ("facility.operation") through
// the permission and facility gate to the table of operations. Main thread only.
//
// Refusals reach the page as these texts:
//   another origin, bad token, not JSON   "bridge calls are accepted only from the application's own page"
//   a posted value that is not a text     "malformed bridge message"
//   a message over 1 MiB                  "bridge message is larger than 1 MiB"
//   a message nested over 64 levels       "bridge message is nested deeper than 64 levels"
//   operation outside the permission set  "NAME not allowed: the permission set of window LABEL does not permit it"
//   its facility not registered           "NAME not available: its facility is not enabled"
//   HTTP address outside the scope        "NAME not allowed: the address is outside the HTTP scope of the permission set"
//   permitted but no handler              "NAME is not supported by this shell"
//   command arguments not an object       "invalid args for command NAME: expected a JSON object"
//   command the dispatcher does not know  "command NAME not found"
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/config.h"
#include "shell/shell.h"

namespace tunora::shell {

// The script that hands `event` and its `payload` to the listeners the page registered through the
// injected bridge script (`listen`). It does nothing in a page without the bridge. Only ASCII
// reaches the script text: every other character of the payload is escaped.
std::string page_event_script(std::string_view event, const Json& payload);

// A fresh per-run token: 32 lower-case hexadecimal digits from the system's random generator.
Result<std::string> make_bridge_token();

struct BridgeSettings {
  std::string origin;                  // the only origin whose page may call
  std::string token;                   // every message must carry it
  const PermissionSet* permissions = nullptr;   // outlives the bridge
  std::vector<Facility> facilities;
  CommandDispatcher dispatcher;
};

class Bridge {
 public:
  // Registers the shell's own operations: window.minimize, window.close, window.startDragging,
  // window.toggleMaximize, window.isMinimized, window.title, window.drawBars, process.exit,
  // process.restart.
  Bridge(App& app, BridgeSettings settings);

  // Adds an operation, or replaces the handler of one already known.
  void set_operation(std::string name, ShellOperation handler);

  const std::string& origin() const { return settings_.origin; }
  const std::string& token() const { return settings_.token; }
  bool has_facility(Facility facility) const;

  // One message of a page. `page_uri` is the address the sending view shows now (empty when it
  // is gone); `message` the posted value when it is a text, nothing otherwise. The reply is
  // settled here, by the dispatcher or by the operation's handler.
  void receive(std::string_view page_uri, const std::optional<std::string>& message,
               WindowPrimitives& window, std::shared_ptr<Reply> reply);

 private:
  void run_operation(const std::string& name, Json args, WindowPrimitives& window,
                     std::shared_ptr<Reply> reply);

  App& app_;
  BridgeSettings settings_;
  std::map<std::string, ShellOperation, std::less<>> operations_;
};

}  // namespace tunora::shell
