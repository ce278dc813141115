// Socket addresses and sockets for the HTTP client's connections.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/platform.h"

namespace tunora::platform {

// Takes the bare host bytes out of a raw socket address, and opens sockets that a later exec does
// not pass on.
std::optional<SocketHost> socket_host(const void* address, std::size_t length) {
  if (length < sizeof(sa_family_t)) return std::nullopt;
  sa_family_t family;
  // Copied rather than cast, as the buffer may not be aligned; the family decides how long the
  // address must be.
  std::memcpy(&family, static_cast<const char*>(address) + offsetof(sockaddr, sa_family), sizeof family);
  SocketHost host;
  if (family == AF_INET && length >= sizeof(sockaddr_in)) {
    sockaddr_in v4;
    std::memcpy(&v4, address, sizeof v4);
    std::memcpy(host.bytes.data(), &v4.sin_addr, 4);
    return host;
  }
  if (family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof v6);
    host.ipv6 = true;
    std::memcpy(host.bytes.data(), &v6.sin6_addr, 16);
    return host;
  }
  return std::nullopt;
}

int open_socket(int family, int type, int protocol) {
  // Set at creation, so no fork on another thread can slip in before it.
  return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

}  // namespace tunora::platform
