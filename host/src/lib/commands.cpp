#include "lib/commands.h"

#include <exception>

#include "config/app_config.h"
#include "lib/installation_id.h"
#include "lib/proxy_http.h"

namespace tunora {
namespace {

const std::string& app_identifier() {
  static const std::string identifier = make_app_config().identifier;
  return identifier;
}

shell::Json to_json(const InstallationIdentity& identity) {
  shell::Json out;
  out["installationId"] = identity.installation_id;
  out["firstRun"] = identity.first_run;
  return out;
}

// Worker task: decodes the arguments, performs the request and answers the page.
void run_proxy_http(const shell::Invocation& invocation) {
  try {
    auto request = decode_proxy_args(invocation.args);
    if (!request) return invocation.reply->reject(request.error());
    auto response = proxy_http(request.value());
    if (!response) return invocation.reply->reject(response.error());
    invocation.reply->resolve(to_json(response.value()));
  } catch (const std::exception& e) {
    invocation.reply->reject(e.what());
  }
}

}  // namespace

bool dispatch_command(shell::App& app, shell::Invocation& invocation) {
  if (invocation.command == "get_installation_id") {
    try {
      auto identity = get_installation_id(app_identifier());
      if (identity) invocation.reply->resolve(to_json(identity.value()));
      else invocation.reply->reject(identity.error());
    } catch (const std::exception& e) {
      invocation.reply->reject(e.what());
    }
    return true;
  }
  if (invocation.command == "proxy_http") {
    app.tasks().spawn([call = std::move(invocation)] { run_proxy_http(call); });
    return true;
  }
  return false;
}

}  // namespace tunora
