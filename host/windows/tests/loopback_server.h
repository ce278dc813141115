// A small HTTP/1.1 server on 127.0.0.1 (Winsock) for the HTTP client's tests under Wine: one
// thread per connection, one request per connection, and the handler writes whatever bytes it
// likes (slow answers, endless bodies, broken status lines).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tunora::test {

struct ServedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;   // the first of that name, any case
};

class ServerConnection {
 public:
  virtual ~ServerConnection() = default;
  virtual bool send(std::string_view bytes) = 0;   // false once the peer has gone
  // Waits until the server stops or `limit` passes; true when it stops.
  virtual bool wait_for_stop(std::chrono::milliseconds limit) = 0;
  // A whole answer with Content-Length and "Connection: close".
  void respond(int status, std::string_view body, const std::vector<std::pair<std::string, std::string>>& fields = {});
};

using ServerHandler = std::function<void(const ServedRequest&, ServerConnection&)>;

class LoopbackServer {
 public:
  explicit LoopbackServer(ServerHandler handler);
  ~LoopbackServer();   // stops: wakes waiting handlers, closes connections, joins every thread
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path = "/") const;
  std::vector<ServedRequest> requests() const;
  int connections() const { return connections_.load(); }

 private:
  class Connection;
  void accept_loop();
  void serve(uintptr_t socket);

  ServerHandler handler_;
  uintptr_t listener_ = ~uintptr_t{0};
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::vector<ServedRequest> requests_;
  std::vector<uintptr_t> open_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace tunora::test
