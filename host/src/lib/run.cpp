/*
 * Starts the application and hands the main thread to its event loop. The context is built first,
 * on a thread of its own that is joined before anything else happens, then given to the builder
 * together with the command and setup handlers. A failure on the way prints a message and ends the
 * process.
 */
#include "lib/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "lib/commands.h"
#include "lib/context.h"
#include "lib/setup.h"
#include "shell/shell.h"

namespace tunora {
namespace {

constexpr size_t kContextStackBytes = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  // Skips exit handlers and static destructors.
  std::_Exit(1);
}

struct ContextJob {
  std::optional<GeneratedContext> context;
  std::string error;
};

void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  // An exception leaving a thread's start function would terminate the process, so each is turned
  // into text for the waiting thread.
  try {
    job->context.emplace(make_generated_context());
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown failure";
  }
  return nullptr;
}

// Builds the generated context on a dedicated thread with an 8 MiB stack and waits for it.
GeneratedContext generate_context() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  ContextJob job;
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack");
  // The job lives on this stack and is written by the other thread, so it may be read only after
  // the join.
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated context failed during its creation: %s\n",
                 job.error.c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*job.context);
}

}  // namespace

void run() {
  shell::Builder builder;
  builder.facility(shell::Facility::Process)
      .facility(shell::Facility::Window)
      .invoke_handler(dispatch_command)
      .setup(setup_app);

  auto app = builder.build(generate_context());
  if (!app) fatal("error while running tunora application: " + app.error());
  shell::run_event_loop(std::move(app).value());
}

}  // namespace tunora
