// Owner of one Winsock socket, and the process's Winsock start-up. Internal to the Windows
// platform layer. Any thread; one owner at a time.
#pragma once

#include <winsock2.h>

#include <utility>

#include "base/result.h"

namespace tunora::platform::win {

class UniqueSocket {
 public:
  UniqueSocket() = default;
  explicit UniqueSocket(SOCKET s) : s_(s) {}
  UniqueSocket(UniqueSocket&& other) noexcept : s_(std::exchange(other.s_, INVALID_SOCKET)) {}
  UniqueSocket& operator=(UniqueSocket&& other) noexcept {
    if (this != &other) {
      reset();
      s_ = std::exchange(other.s_, INVALID_SOCKET);
    }
    return *this;
  }
  UniqueSocket(const UniqueSocket&) = delete;
  UniqueSocket& operator=(const UniqueSocket&) = delete;
  ~UniqueSocket() { reset(); }

  SOCKET get() const { return s_; }
  bool valid() const { return s_ != INVALID_SOCKET; }
  void reset() {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
    s_ = INVALID_SOCKET;
  }

 private:
  SOCKET s_ = INVALID_SOCKET;
};

// Starts Winsock 2.2 for the process on the first call; later calls answer the first outcome.
// Winsock then stays up until the process ends.
Result<void> start_winsock();

}  // namespace tunora::platform::win
