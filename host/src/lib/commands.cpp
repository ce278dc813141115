#include "lib/commands.h"

#include <exception>

#include "lib/installation_id.h"
#include "lib/proxy_http.h"
#include "lib/stream_command.h"

namespace tunora {
namespace {

using shell::Json;

// ---- wire format: records as the page sees them, arguments as it sends them ----------------

Json to_json(const InstallationIdentity& identity) {
  Json out;
  out["installationId"] = identity.installation_id;
  out["firstRun"] = identity.first_run;
  return out;
}

Json to_json(const ProxyResponse& response) {
  Json out;
  out["status"] = response.status;
  out["body"] = response.body;
  return out;
}

Error arg_error(std::string_view name, std::string_view reason) {
  return fail("invalid args `" + std::string(name) + "` for command `proxy_http`: " +
              std::string(reason));
}

// Takes `url`, `method`, `headers` and `body` by name from the arguments object, in that order,
// and stops at the first bad one with "invalid args `NAME` for command `proxy_http`: REASON".
// Missing and null optional members are absent; other members are ignored.
Result<ProxyRequest> decode_proxy_args(const Json& args) {
  ProxyRequest request;
  const auto present = [&](const char* name) -> const Json* {
    auto it = args.find(name);
    return it == args.end() || it->is_null() ? nullptr : &*it;
  };
  try {
    auto url = args.find("url");
    if (url == args.end()) return arg_error("url", "missing required key url");
    request.url = url->get<std::string>();
  } catch (const Json::exception& e) {
    return arg_error("url", e.what());
  }
  try {
    if (const Json* method = present("method")) request.method = method->get<std::string>();
  } catch (const Json::exception& e) {
    return arg_error("method", e.what());
  }
  try {
    if (const Json* headers = present("headers")) {
      if (!headers->is_object())
        return arg_error("headers", std::string("type must be object, but is ") +
                                        headers->type_name());
      request.headers.emplace();
      for (const auto& [name, value] : headers->items())
        request.headers->emplace_back(name, value.get<std::string>());
    }
  } catch (const Json::exception& e) {
    return arg_error("headers", e.what());
  }
  try {
    if (const Json* body = present("body")) request.body = body->get<std::string>();
  } catch (const Json::exception& e) {
    return arg_error("body", e.what());
  }
  return request;
}

// The one place where a command's failure becomes the page's text: the Result's error, or the
// description of an exception that escaped the command.
template <typename Command>
void answer(shell::Reply& reply, Command&& command) {
  try {
    auto result = command();
    if (result) reply.resolve(to_json(result.value()));
    else reply.reject(result.error());
  } catch (const std::exception& e) {
    reply.reject(e.what());
  }
}

}  // namespace

CommandTable host_commands(const shell::AppConfig& config) {
  CommandTable table;
  table.emplace("get_installation_id",
                [identifier = config.identifier](shell::App&, shell::Invocation& invocation) {
                  answer(*invocation.reply, [&] { return get_installation_id(identifier); });
                });
  table.emplace("proxy_http", [](shell::App& app, shell::Invocation& invocation) {
    app.tasks().spawn([call = std::move(invocation)] {
      answer(*call.reply, [&]() -> Result<ProxyResponse> {
        auto request = decode_proxy_args(call.args);
        if (!request) return Error{request.error()};
        return proxy_http(request.value());
      });
    });
  });
  return table;
}

shell::CommandDispatcher dispatcher_of(CommandTable table) {
  return [table = std::move(table)](shell::App& app, shell::Invocation& invocation) {
    auto command = table.find(invocation.command);
    if (command == table.end()) return false;
    command->second(app, invocation);
    return true;
  };
}

shell::CommandDispatcher command_dispatcher(const shell::AppConfig& config,
                                            std::shared_ptr<MediaSession> media) {
  CommandTable table = host_commands(config);
  table.emplace("set_now_playing", [media = std::move(media)](shell::App& app,
                                                              shell::Invocation& invocation) {
    if (auto reported = media->report(app, invocation.args); !reported)
      invocation.reply->reject(reported.error());
    else
      invocation.reply->resolve(nullptr);
  });
  table.emplace("relay_stream", relay_stream_command(config));
  return dispatcher_of(std::move(table));
}

}  // namespace tunora
