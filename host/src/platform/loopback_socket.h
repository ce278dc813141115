// A TCP server on the loopback interface (127.0.0.1) and its connections: the little the
// program's local stream relay needs. posix/ implements it with BSD sockets, windows/ with Winsock
// (the port bound for exclusive use). Any thread, but one at a time in accept() of a listener and
// in receive() or send_all() of a connection; shut_down() may be called from another thread than
// the one blocked in accept(), receive() or send_all(), and wakes it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/result.h"

namespace tunora::platform {

class StreamSocket {
 public:
  virtual ~StreamSocket() = default;
  // Waits at most `timeout` for bytes and answers how many were read; 0 when the peer closed.
  // Fails on a time-out ("timed out") or an error of the system (os_error_text).
  virtual Result<std::size_t> receive(std::span<char> buffer, std::chrono::milliseconds timeout) = 0;
  // Sends all of `bytes`, waiting while the peer does not read. Fails when the peer has gone or
  // the socket was shut down.
  virtual Result<void> send_all(std::string_view bytes) = 0;
  // Ends both directions at once; a blocked receive() or send_all() returns.
  virtual void shut_down() = 0;
};

class LoopbackListener {
 public:
  virtual ~LoopbackListener() = default;
  virtual std::uint16_t port() const = 0;
  // Waits for the next connection. Fails once the listener is shut down.
  virtual Result<std::unique_ptr<StreamSocket>> accept() = 0;
  virtual void shut_down() = 0;
};

// Listens on 127.0.0.1 at a port the system chooses.
Result<std::unique_ptr<LoopbackListener>> listen_on_loopback();

}  // namespace tunora::platform
