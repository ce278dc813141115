// OS error texts, random bytes and proxy settings on POSIX systems.
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace tunora::platform {
namespace {

// Gives the host its facts about the system: which one it runs on, error texts, random bytes, and
// the proxy and certificate settings that first_env reads from the environment.
std::string first_env(std::initializer_list<const char*> names) {
  // The first non-empty variable wins; an empty one counts as unset, so the next name is tried.
  for (const char* name : names)
    if (const char* value = std::getenv(name); value && *value) return value;
  return {};
}

}  // namespace

System current_system() {
#ifdef __APPLE__
  return System::MacOs;
#else
  return System::Linux;
#endif
}

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not live in `buffer`.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

Result<void> random_bytes(std::span<unsigned char> out) {
  size_t filled = 0;
  while (filled < out.size()) {
    // getrandom may return fewer bytes than asked for, so the loop goes on from `filled`.
    const ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      // A signal broke in before any byte came; the same range is asked for again.
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    filled += static_cast<size_t>(n);
  }
  return {};
}

ProxySettings proxy_settings() {
  return ProxySettings{
      .http = first_env({"HTTP_PROXY", "http_proxy"}),
      .https = first_env({"HTTPS_PROXY", "https_proxy"}),
      .all = first_env({"ALL_PROXY", "all_proxy"}),
      .no_proxy = first_env({"NO_PROXY", "no_proxy"}),
  };
}

std::string trust_store_override() { return first_env({"SSL_CERT_FILE"}); }

}  // namespace tunora::platform
