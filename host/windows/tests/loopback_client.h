// A plain blocking TCP client of a server on 127.0.0.1 (Winsock), for the tests of the loopback
// server and the stream relay under Wine. One thread at a time.
#pragma once

#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tunora::test {

class LoopbackClient {
 public:
  explicit LoopbackClient(std::uint16_t port) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
      ADD_FAILURE() << "connect: " << platform::os_error_text(WSAGetLastError());
    // A server that sends nothing for 10 s ends the reads (and fails the test that waited).
    const DWORD limit = 10'000;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
  }
  ~LoopbackClient() {
    close();
    WSACleanup();
  }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  void send(std::string_view bytes) {
    ASSERT_EQ(::send(socket_, bytes.data(), static_cast<int>(bytes.size()), 0), static_cast<int>(bytes.size()));
  }
  void end_sending() { ::shutdown(socket_, SD_SEND); }
  void close() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }
  // Reads until `count` bytes came in all, or the peer closed or sent nothing for 10 s; answers
  // what came.
  std::string read(std::size_t count) {
    return read_while([count](const std::string& got) { return got.size() < count; });
  }
  // The same, until what came holds `text`.
  std::string read_until(std::string_view text) {
    return read_while([text](const std::string& got) { return got.find(text) == std::string::npos; });
  }

 private:
  template <typename More>
  std::string read_while(const More& more) {
    std::string got;
    std::vector<char> buffer(1 << 16);
    while (more(got)) {
      const int n = ::recv(socket_, buffer.data(), static_cast<int>(buffer.size()), 0);
      if (n <= 0) break;
      got.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return got;
  }

  SOCKET socket_ = INVALID_SOCKET;
};

}  // namespace tunora::test
