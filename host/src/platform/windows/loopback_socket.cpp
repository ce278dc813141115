// The loopback server on Winsock. Every socket is non-blocking and tied by WSAEventSelect to an
// event of its own; a blocked call waits for that event or for the object's stop event, which
// shut_down() sets, so another thread can wake it without closing a socket still in use.
#include "platform/loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>

#include "platform/platform.h"
#include "platform/windows/unique_socket.h"
#include "platform/windows/wide.h"

namespace tunora::platform {

Result<void> win::start_winsock() {
  static const int failure = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (failure != 0) return fail(os_error_text(failure));
  return {};
}

namespace {

using win::UniqueHandle;
using win::UniqueSocket;

Error socket_failure() { return Error{os_error_text(::WSAGetLastError())}; }
Error system_failure() { return Error{os_error_text(static_cast<int>(::GetLastError()))}; }

UniqueHandle manual_reset_event() { return UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

enum class Woken { network, stop, timeout, failed };

// Waits for the socket's network event or the stop event, at most `milliseconds` (INFINITE for
// no limit). Clears the socket's recorded network events, so that the next wait sleeps until a
// new one: the caller retries its operation first, which re-enables the event it needs.
Woken wait_for(SOCKET socket, HANDLE network, HANDLE stop, DWORD milliseconds) {
  const HANDLE events[] = {stop, network};
  switch (::WaitForMultipleObjects(2, events, FALSE, milliseconds)) {
    case WAIT_OBJECT_0: return Woken::stop;
    case WAIT_OBJECT_0 + 1: {
      WSANETWORKEVENTS happened;
      ::WSAEnumNetworkEvents(socket, network, &happened);
      return Woken::network;
    }
    case WAIT_TIMEOUT: return Woken::timeout;
    default: return Woken::failed;
  }
}

// One connection. receive() and send_all() are called by one thread at a time (they share the
// socket's network event); shut_down() by any.
class WinsockStreamSocket final : public StreamSocket {
 public:
  WinsockStreamSocket(UniqueSocket socket, UniqueHandle network, UniqueHandle stop)
      : network_(std::move(network)), stop_(std::move(stop)), socket_(std::move(socket)) {}

  Result<std::size_t> receive(std::span<char> buffer, std::chrono::milliseconds timeout) override {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    const int wanted = static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
    for (;;) {
      // Shut down: the reading side has ended, as it reads on POSIX.
      if (closed_) return std::size_t{0};
      const int got = ::recv(socket_.get(), buffer.data(), wanted, 0);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (::WSAGetLastError() != WSAEWOULDBLOCK) {
        if (closed_) return std::size_t{0};
        return socket_failure();
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return fail("timed out");
      const DWORD wait = static_cast<DWORD>(std::min<long long>(left.count(), INFINITE - 1));
      switch (wait_for(socket_.get(), network_.get(), stop_.get(), wait)) {
        case Woken::timeout: return fail("timed out");
        case Woken::failed: return system_failure();
        case Woken::network:
        case Woken::stop: break;
      }
    }
  }

  Result<void> send_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      // After shut_down() the send fails with the system's text (the socket is shut down).
      const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
      const int sent = ::send(socket_.get(), bytes.data(), chunk, 0);
      if (sent >= 0) {
        bytes.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (::WSAGetLastError() != WSAEWOULDBLOCK) return socket_failure();
      if (closed_) return fail("the connection is shut down");
      if (wait_for(socket_.get(), network_.get(), stop_.get(), INFINITE) == Woken::failed) return system_failure();
    }
    return {};
  }

  void shut_down() override {
    closed_ = true;
    ::shutdown(socket_.get(), SD_BOTH);
    ::SetEvent(stop_.get());
  }

 private:
  // The socket is closed before its events (members end in reverse order), so the system never
  // signals an event handle that was closed.
  UniqueHandle network_;
  UniqueHandle stop_;
  UniqueSocket socket_;
  std::atomic<bool> closed_{false};
};

class WinsockLoopbackListener final : public LoopbackListener {
 public:
  WinsockLoopbackListener(UniqueSocket socket, UniqueHandle network, UniqueHandle stop, std::uint16_t port)
      : network_(std::move(network)), stop_(std::move(stop)), socket_(std::move(socket)), port_(port) {}

  std::uint16_t port() const override { return port_; }

  // One thread at a time; shut_down() from any.
  Result<std::unique_ptr<StreamSocket>> accept() override {
    for (;;) {
      if (closed_) return fail("the listener is shut down");
      UniqueSocket accepted(::accept(socket_.get(), nullptr, nullptr));
      if (accepted.valid()) return connection(std::move(accepted));
      const int error = ::WSAGetLastError();
      // A connection that went before it was taken: wait for the next.
      if (error == WSAECONNRESET || error == WSAECONNABORTED) continue;
      if (error != WSAEWOULDBLOCK) return Error{os_error_text(error)};
      if (wait_for(socket_.get(), network_.get(), stop_.get(), INFINITE) == Woken::failed) return system_failure();
    }
  }

  void shut_down() override {
    closed_ = true;
    ::SetEvent(stop_.get());
  }

 private:
  // The accepted socket comes with the listener's event selection: it gets its own events.
  static Result<std::unique_ptr<StreamSocket>> connection(UniqueSocket socket) {
    // Not handed to programs this process starts.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(socket.get()), HANDLE_FLAG_INHERIT, 0);
    const BOOL on = TRUE;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    UniqueHandle network = manual_reset_event();
    UniqueHandle stop = manual_reset_event();
    if (!network || !stop) return system_failure();
    if (::WSAEventSelect(socket.get(), network.get(), FD_READ | FD_WRITE | FD_CLOSE) != 0) return socket_failure();
    return std::unique_ptr<StreamSocket>(
        new WinsockStreamSocket(std::move(socket), std::move(network), std::move(stop)));
  }

  // The socket is closed before its events (members end in reverse order), so the system never
  // signals an event handle that was closed.
  UniqueHandle network_;
  UniqueHandle stop_;
  UniqueSocket socket_;
  std::uint16_t port_;
  std::atomic<bool> closed_{false};
};

}  // namespace

Result<std::unique_ptr<LoopbackListener>> listen_on_loopback() {
  if (auto started = win::start_winsock(); !started) return fail(started.error());
  UniqueSocket socket(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
  if (!socket.valid()) return socket_failure();
  // No other socket may bind the same port, whatever options it sets.
  const BOOL exclusive = TRUE;
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0)
    return socket_failure();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return socket_failure();
  if (::listen(socket.get(), 16) != 0) return socket_failure();
  int length = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return socket_failure();
  UniqueHandle network = manual_reset_event();
  UniqueHandle stop = manual_reset_event();
  if (!network || !stop) return system_failure();
  if (::WSAEventSelect(socket.get(), network.get(), FD_ACCEPT) != 0) return socket_failure();
  return std::unique_ptr<LoopbackListener>(
      new WinsockLoopbackListener(std::move(socket), std::move(network), std::move(stop), ntohs(address.sin_port)));
}

}  // namespace tunora::platform
