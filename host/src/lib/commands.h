// The host's commands: the page's calls of `get_installation_id`, `proxy_http` and
// `set_now_playing`, as a table of handlers by name.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "lib/media_session.h"
#include "shell/config.h"
#include "shell/shell.h"

namespace tunora {

// One host command. Runs on the main thread and owns the invocation's reply from then on: it
// answers at once, or moves the invocation into a task that answers when it ends.
using Command = std::function<void(shell::App&, shell::Invocation&)>;

// Host commands by name. Names match exactly (case-sensitive, untrimmed).
using CommandTable = std::map<std::string, Command, std::less<>>;

// The host's own commands, for the program configured by `config`:
// - "get_installation_id" runs at once, here, and answers the reply; its arguments are ignored.
//   The identity lives in the data folder of the configured identifier.
// - "proxy_http" moves the invocation into a task of its own on app.tasks() and returns at once;
//   the task decodes the arguments, makes the request and answers when it ends.
CommandTable host_commands(const shell::AppConfig& config);

// The dispatcher over `table`: the named command takes the invocation and true is returned; any
// other name returns false and leaves the invocation untouched.
shell::CommandDispatcher dispatcher_of(CommandTable table);

// The program's dispatcher: host_commands, and "set_now_playing", which `media` folds in at
// once (see MediaSession::report); it answers null, or the arguments' error text; and
// "relay_stream" (lib/stream_command.h).
shell::CommandDispatcher command_dispatcher(const shell::AppConfig& config,
                                            std::shared_ptr<MediaSession> media);

}  // namespace tunora
