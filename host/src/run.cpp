#include "run.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "lib/commands.h"
#include "lib/context.h"
#include "lib/media_session.h"
#include "lib/setup.h"
#include "lib/updater/check.h"
#include "lib/updater/service.h"
#include "platform/platform.h"
#include "shell/shell.h"
#ifdef _WIN32
#include "shell/windows/backend.h"
#else
#include "shell/gtk/backend.h"
#endif
#include "shell/web_context.h"

namespace tunora {
namespace {

// The window system's backend: Win32 with WebView2 on Windows, GTK with WebKitGTK elsewhere.
#ifdef _WIN32
namespace backend = shell::win32;
#else
namespace backend = shell::gtk;
#endif

constexpr size_t kContextStackBytes = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

// Builds the generated context on a dedicated thread with an 8 MiB stack and waits for it.
GeneratedContext generate_context() {
  std::optional<GeneratedContext> context;
  std::string error;
  auto ran = platform::run_on_big_stack(kContextStackBytes, [&] {
    try {
      context.emplace(make_generated_context());
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "unknown failure";
    }
  });
  if (!ran) fatal("unable to create thread with 8MiB stack");
  if (!context) {
    std::fprintf(stderr, "the generated context failed during its creation: %s\n", error.c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*context);
}

}  // namespace

void run() {
  GeneratedContext context = generate_context();
  const shell::AppConfig& config = context.config;

  // Facilities in their order of initialisation: HTTP, process, updater (and the window
  // facility the page's header uses).
  auto media = std::make_shared<MediaSession>();
  shell::Builder builder;
  builder.facility(shell::Facility::Http)
      .facility(shell::Facility::Process)
      .facility(shell::Facility::Updater)
      .facility(shell::Facility::Window)
      .invoke_handler(command_dispatcher(config, media))
      .media_controls(media_controls_spec(config, media))
      .setup(setup_app);

  // The updater reads its settings from the configuration; an endpoint that is not https stops
  // the start-up here.
  updater::Settings settings{config.updater.endpoints, config.updater.pubkey, build_time()};
  if (auto valid = updater::validate_settings(settings); !valid) fatal(valid.error());
  auto version = updater::parse_semver(config.version);
  if (!version) fatal("the program's version is not a semantic version: " + version.error());
  updater::UpdaterService::add_operations(
      builder, std::make_shared<updater::UpdaterService>(
                   std::move(settings), updater::system_environment(config.product_name, version.value())));

  const std::string failure = shell::startup_failure_prefix(config);
  // A web view that cannot start is told about by the backend itself (on Windows also in a
  // message box); any other failure here.
  auto app = backend::build_app(std::move(builder).take(), std::move(context));
  if (!app) fatal(failure + ": " + app.error());
  backend::run_event_loop(std::move(app).value());
}

}  // namespace tunora
