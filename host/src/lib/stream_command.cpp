#include "lib/stream_command.h"

#include <memory>
#include <utility>

#include "lib/main_window.h"

namespace tunora {

Json to_json(const StreamTitleEvent& event) {
  Json out{{"stream", event.stream}, {"title", event.title}, {"artist", event.artist}, {"song", event.song}};
  out["position"] = event.position ? Json(*event.position) : Json(nullptr);
  return out;
}

Command relay_stream_command(const shell::AppConfig& config) {
  // Started at the first call, then kept for the program's life.
  auto relay = std::make_shared<std::unique_ptr<StreamRelay>>();
  const std::string user_agent = config.windows.empty() ? std::string() : config.windows.front().user_agent;
  return [relay, user_agent](shell::App& app, shell::Invocation& invocation) {
    auto url = invocation.args.find("url");
    if (url == invocation.args.end() || !url->is_string())
      return invocation.reply->reject("invalid args `url` for command `relay_stream`: expected a text");
    if (!*relay) {
      // Titles come on a connection's thread and go to the page from the main thread.
      auto sink = [&app](const StreamTitleEvent& event) {
        app.main_thread().post([&app, payload = to_json(event)] {
          if (shell::Window* window = app.window(kMainWindow))
            (void)window->send_to_page(kStreamTitleEvent, payload);
        });
      };
      StreamRelaySettings settings{user_agent, stream_client_settings()};
      auto started = StreamRelay::start(std::move(settings), std::move(sink));
      // Without a relay (its loopback server could not listen) the element plays the station
      // itself, without titles, as it would without the host.
      if (!started) return invocation.reply->resolve(Json{{"url", *url}});
      *relay = std::move(started).value();
    }
    auto address = (*relay)->relay(url->get<std::string>());
    if (!address) return invocation.reply->reject(address.error());
    invocation.reply->resolve(Json{{"url", address.value()}});
  };
}

}  // namespace tunora
