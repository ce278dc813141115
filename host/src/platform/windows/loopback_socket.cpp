// The Windows build has no loopback server yet: Winsock would give it the same shape as the
// POSIX one (bind to 127.0.0.1, accept, send, shutdown to wake a blocked call).
#include "platform/loopback_socket.h"

namespace tunora::platform {

Result<std::unique_ptr<LoopbackListener>> listen_on_loopback() {
  return fail("no loopback server on this system");
}

}  // namespace tunora::platform
