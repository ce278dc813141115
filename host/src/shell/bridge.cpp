/*
 * Checks each message a page posts and routes it to the code that answers it. receive tests the
 * origin, decodes the text, compares the token and then splits by name: one with a dot goes
 * through run_operation to the handler table, any other to the dispatcher. Refusals settle the
 * reply on the spot; otherwise the reply travels on with the call. The table starts with the
 * shell's own operations, which the constructor registers.
 */
#include "shell/bridge.h"

#include <array>
#include <cstdio>

#include "base/text.h"
#include "platform/platform.h"
#include "shell/bar_frame.h"
#include "shell/bridge_message.h"
#include "shell/origin.h"

namespace tunora::shell {
namespace {

constexpr const char* kForeignPage = "bridge calls are accepted only from the application's own page";

// The facility is the part before the first dot: "window.drawBars" gives Window. An unknown prefix
// gives nothing, which run_operation treats like a facility that is not enabled.
std::optional<Facility> facility_of(std::string_view name) {
  const std::string_view prefix = name.substr(0, name.find('.'));
  if (prefix == "window") return Facility::Window;
  if (prefix == "process") return Facility::Process;
  if (prefix == "updater") return Facility::Updater;
  if (prefix == "http") return Facility::Http;
  return std::nullopt;
}

// The shell's own operations. Each settles its reply before it acts, where the act may end the
// window or the process.
void add_own_operations(Bridge& bridge) {
  bridge.set_operation("window.minimize", [](OperationCall& call) {
    call.window.iconify();
    call.reply->resolve(nullptr);
  });
  bridge.set_operation("window.close", [](OperationCall& call) {
    call.reply->resolve(nullptr);
    call.window.close();
  });
  bridge.set_operation("window.startDragging", [](OperationCall& call) {
    if (auto dragged = call.window.begin_drag(); !dragged)
      return call.reply->reject(call.name + " failed: " + dragged.error());
    call.reply->resolve(nullptr);
  });
  bridge.set_operation("window.toggleMaximize", [](OperationCall& call) {
    call.window.toggle_maximize();
    call.reply->resolve(nullptr);
  });
  bridge.set_operation("window.isMinimized", [](OperationCall& call) {
    call.reply->resolve(call.window.is_minimized());
  });
  bridge.set_operation("window.title", [](OperationCall& call) {
    call.reply->resolve(call.window.title());
  });
  bridge.set_operation("window.drawBars", [](OperationCall& call) {
    auto frame = decode_bar_frame(call.args);
    // A frame that cannot be decoded is rejected as "window.drawBars: ..." and one the window
    // cannot draw as "window.drawBars failed: ...", so the page can tell bad input from a failed
    // drawing.
    if (!frame) return call.reply->reject(call.name + ": " + frame.error());
    if (auto drawn = call.window.draw_bars(std::move(frame).value()); !drawn)
      return call.reply->reject(call.name + " failed: " + drawn.error());
    call.reply->resolve(nullptr);
  });
  bridge.set_operation("process.exit", [](OperationCall& call) {
    const Json& args = call.args;
    // The object test comes first because value() throws on any other JSON type. A missing code,
    // or one that is not an integer such as "3" or 1.5, ends the process with 0.
    const int code = args.is_object() && args.value("code", Json()).is_number_integer()
                         ? args["code"].get<int>() : 0;
    call.reply->resolve(nullptr);
    call.app.exit(code);
  });
  // The exit is marked as a restart: once the loop has ended and the host has cleaned up (the
  // tray icon gone), a new copy of the program starts with this run's arguments; this one ends
  // with 0, whether or not the new one could be started.
  bridge.set_operation("process.restart", [](OperationCall& call) {
    call.reply->resolve(nullptr);
    // The arguments are captured now, while the path of the executable is looked up only when the
    // last step runs. By then the reply is long settled, so a failure can only go to standard
    // error.
    call.app.exit_then(0, [arguments = platform::program_arguments()] {
      auto self = platform::current_executable();
      auto started = self ? platform::spawn_detached(self.value(), arguments) : Result<void>(Error{self.error()});
      if (!started) std::fprintf(stderr, "the program could not be started again: %s\n", started.error().c_str());
    });
  });
}

}  // namespace

std::string page_event_script(std::string_view event, const Json& payload) {
  // The payload is dumped twice: first into JSON text, where invalid UTF-8 is replaced instead of
  // throwing, then as a quoted string literal for the script. deliver thus receives one text, not
  // an object, and quotes in the payload cannot end the literal early. The second dump needs no
  // replacement, since the first yields only ASCII.
  const std::string message = Json{{"event", event}, {"payload", payload}}.dump(
      -1, ' ', true, Json::error_handler_t::replace);
  return "window.__TUNORA_IPC__&&window.__TUNORA_IPC__.deliver(" +
         Json(message).dump(-1, ' ', true) + ");";
}

Result<std::string> make_bridge_token() {
  std::array<unsigned char, 16> raw;
  if (auto random = platform::random_bytes(raw); !random) return Error{random.error()};
  return to_hex(raw);
}

Bridge::Bridge(App& app, BridgeSettings settings) : app_(app), settings_(std::move(settings)) {
  // Runs before any outside call of set_operation, so a handler registered later under the same
  // name takes the place of the shell's own.
  add_own_operations(*this);
}

void Bridge::set_operation(std::string name, ShellOperation handler) {
  operations_.insert_or_assign(std::move(name), std::move(handler));
}

bool Bridge::has_facility(Facility facility) const {
  for (auto f : settings_.facilities)
    if (f == facility) return true;
  return false;
}

void Bridge::receive(std::string_view page_uri, const std::optional<std::string>& message,
                     WindowPrimitives& window, std::shared_ptr<Reply> reply) {
  // Only the app's own page may use the bridge: the view must show the app's origin and the
  // message must carry this run's token.
  if (page_uri.empty() || !is_app_uri(settings_.origin, page_uri)) return reply->reject(kForeignPage);
  if (!message) return reply->reject("malformed bridge message");

  auto decoded = decode_bridge_message(*message);
  if (!decoded) return reply->reject(decoded.error());
  // The token can be compared only after decoding, as it is a member of the message. The text is
  // the same as for a foreign origin, so the page does not learn which check refused it.
  if (decoded.value().token != settings_.token) return reply->reject(kForeignPage);
  const std::string name = std::move(decoded.value().name);
  Json args = std::move(decoded.value().args);

  if (name.find('.') != std::string::npos)
    return run_operation(name, std::move(args), window, std::move(reply));
  if (!args.is_object())
    return reply->reject("invalid args for command " + name + ": expected a JSON object");
  // The reply is shared with the invocation, not moved into it, because it is still needed here
  // when the dispatcher returns false. A dispatcher that returns true has taken over settling it.
  Invocation invocation{name, std::move(args), window.label(), reply};
  if (!settings_.dispatcher || !settings_.dispatcher(app_, invocation))
    reply->reject("command " + name + " not found");
}

void Bridge::run_operation(const std::string& name, Json args, WindowPrimitives& window,
                           std::shared_ptr<Reply> reply) {
  // Without a permission set nothing is allowed. This check comes before the facility and the
  // handler lookup, so a name outside the set gets the same answer whether or not a handler
  // exists.
  if (!settings_.permissions || !settings_.permissions->allows(name))
    return reply->reject(name + " not allowed: the permission set of window " + window.label() +
                         " does not permit it");
  const auto facility = facility_of(name);
  if (!facility || !has_facility(*facility))
    return reply->reject(name + " not available: its facility is not enabled");
  // The HTTP facility reaches only addresses inside the permission set's scope.
  if (*facility == Facility::Http && args.is_object() && args.contains("url")) {
    const Json& url = args["url"];
    if (!url.is_string() || !settings_.permissions->allows_url(url.get<std::string>()))
      return reply->reject(name + " not allowed: the address is outside the HTTP scope of the permission set");
  }
  const auto handler = operations_.find(name);
  if (handler == operations_.end()) return reply->reject(name + " is not supported by this shell");
  // The call is a local and ends with this function. A handler that answers later must keep its
  // own share of the reply and must not hold on to the call.
  OperationCall call{name, std::move(args), app_, window, std::move(reply)};
  handler->second(call);
}

}  // namespace tunora::shell
