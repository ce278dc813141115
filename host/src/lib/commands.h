// The host's command dispatcher: the page's calls of `get_installation_id`, `proxy_http` and
// `set_now_playing`.
#pragma once

#include <memory>

#include "lib/context.h"
#include "lib/media_session.h"
#include "shell/shell.h"

namespace tunora {

// Main thread. Names match exactly (case-sensitive, untrimmed).
// - "get_installation_id" runs at once, here, and answers the reply; its arguments are ignored.
// - "proxy_http" moves the invocation into a task of its own on app.tasks() and returns at once;
//   the task decodes the arguments, makes the request and answers when it ends.
// Returns false, leaving the invocation untouched, for any other command name.
bool dispatch_command(shell::App& app, shell::Invocation& invocation);

// The program's dispatcher: dispatch_command's commands, and "set_now_playing", which `media`
// folds in at once (see MediaSession::report); it answers null, or the arguments' error text.
shell::CommandDispatcher command_dispatcher(std::shared_ptr<MediaSession> media);

}  // namespace tunora
