#include "platform/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/unique_fd.h"

namespace tunora::platform {
namespace {

using posix::UniqueFd;

Error os_failure() { return Error{os_error_text(errno)}; }

class PosixStreamSocket final : public StreamSocket {
 public:
  explicit PosixStreamSocket(UniqueFd fd) : fd_(std::move(fd)) {}

  Result<std::size_t> receive(std::span<char> buffer, std::chrono::milliseconds timeout) override {
    pollfd wait{fd_.get(), POLLIN, 0};
    int ready;
    do ready = ::poll(&wait, 1, static_cast<int>(timeout.count()));
    while (ready < 0 && errno == EINTR);
    if (ready < 0) return os_failure();
    if (ready == 0) return fail("timed out");
    ssize_t got;
    do got = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
    while (got < 0 && errno == EINTR);
    if (got < 0) return os_failure();
    // Zero means the end of the stream: the peer closed its side, or shut_down() was called here.
    return static_cast<std::size_t>(got);
  }

  Result<void> send_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
      // which ends the process by default; this way it is an ordinary error.
      const ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) continue;
        return os_failure();
      }
      // The system may take only part: if 600 of 1000 bytes went out, the next round sends the
      // remaining 400.
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
  }

  void shut_down() override { ::shutdown(fd_.get(), SHUT_RDWR); }

 private:
  UniqueFd fd_;
};

class PosixLoopbackListener final : public LoopbackListener {
 public:
  PosixLoopbackListener(UniqueFd fd, std::uint16_t port) : fd_(std::move(fd)), port_(port) {}

  std::uint16_t port() const override { return port_; }

  Result<std::unique_ptr<StreamSocket>> accept() override {
    for (;;) {
      if (closed_) return fail("the listener is shut down");
      const int fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        // Turns off Nagle's algorithm, so small writes are sent at once instead of waiting for
        // earlier data to be acknowledged.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return std::unique_ptr<StreamSocket>(new PosixStreamSocket(UniqueFd(fd)));
      }
      // Looked at again after the failure, so that a wake-up by shut_down() gives this message and
      // not the system's error text.
      if (closed_) return fail("the listener is shut down");
      // A connection that went before it was taken, or a signal: wait for the next.
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      return os_failure();
    }
  }

  void shut_down() override {
    // Set before the shutdown, so that the thread it wakes already finds the flag true.
    closed_ = true;
    ::shutdown(fd_.get(), SHUT_RDWR);   // wakes a blocked accept() (EINVAL)
  }

 private:
  UniqueFd fd_;
  std::uint16_t port_;
  std::atomic<bool> closed_{false};
};

}  // namespace

Result<std::unique_ptr<LoopbackListener>> listen_on_loopback() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return os_failure();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return os_failure();
  if (::listen(fd.get(), 16) != 0) return os_failure();
  socklen_t length = sizeof address;
  // Port 0 let the system choose at bind(), so the actual port has to be read back; it arrives in
  // network byte order.
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return os_failure();
  return std::unique_ptr<LoopbackListener>(new PosixLoopbackListener(std::move(fd), ntohs(address.sin_port)));
}

}  // namespace tunora::platform
