// A thread with a stack of a chosen size, on POSIX threads.
#include <pthread.h>

#include "platform/platform.h"

namespace tunora::platform {

// Runs `work` to its end on a new thread with the chosen stack size while the caller waits; a
// failed pthread setup call is returned as an error, and `work` has then not run.
Result<void> run_on_big_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  if (const int rc = pthread_attr_init(&attr); rc != 0) return fail(os_error_text(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (rc == 0) {
    rc = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
          (*static_cast<const std::function<void()>*>(arg))();
          return nullptr;
        },
        const_cast<std::function<void()>*>(&work));
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(os_error_text(rc));
  // The thread uses the caller's `work` by pointer, so this must not return before it ends.
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace tunora::platform
