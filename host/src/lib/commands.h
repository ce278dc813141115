// The host's command dispatcher: the page's calls of `get_installation_id` and `proxy_http`.
#pragma once

#include "shell/shell.h"

namespace tunora {

// Main thread. Returns false, leaving the invocation untouched, for any other command name.
bool dispatch_command(shell::App& app, shell::Invocation& invocation);

}  // namespace tunora
