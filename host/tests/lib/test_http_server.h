// A small HTTP/1.1 server on 127.0.0.1 for tests, plain or TLS, with full control over what goes
// on the wire (slow answers, resets, endless bodies). One thread per connection, one request per
// connection. Certificates for TLS come from make_test_pki(), made with the openssl tool.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tunora::testing {

struct HttpRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first field of that name (any letter case), or nothing.
  std::optional<std::string> header(std::string_view name) const;
  size_t count(std::string_view name) const;
};

class Connection {
 public:
  virtual ~Connection() = default;
  // Sends raw bytes; false once the peer has gone.
  virtual bool send(std::string_view bytes) = 0;
  // Ends the connection with a TCP reset instead of an orderly close.
  virtual void reset() = 0;
  // Waits up to `timeout` or until the server stops; true when it stops.
  virtual bool wait_for_stop(std::chrono::milliseconds timeout) = 0;

  // A complete answer with Content-Length and "Connection: close".
  void respond(int status, std::string_view body,
               const std::vector<std::pair<std::string, std::string>>& headers = {});
};

using Handler = std::function<void(const HttpRequest&, Connection&)>;

// Files of a throw-away certificate authority and server certificates for 127.0.0.1.
struct TestPki {
  std::string dir;
  std::string ca_file;             // the test authority's certificate
  std::string server_cert, server_key;  // signed by the test authority
  std::string rogue_cert, rogue_key;    // self-signed, trusted by nobody
};
// Made once per test run in a temporary folder.
const TestPki& make_test_pki();

// Whether this build's test server can speak TLS (OpenSSL's headers were found).
#ifdef TUNORA_TEST_TLS
inline constexpr bool kTlsAvailable = true;
#else
inline constexpr bool kTlsAvailable = false;
#endif

class TestServer {
 public:
  struct Tls {
    std::string cert_file, key_file;
  };
  explicit TestServer(Handler handler, std::optional<Tls> tls = std::nullopt);
  ~TestServer();  // stops: wakes waiting handlers, closes connections, joins every thread
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path = "/") const;
  std::vector<HttpRequest> requests() const;
  int connections() const { return connections_.load(); }

 private:
  struct Impl;
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  std::unique_ptr<Impl> impl_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int port_ = 0;
  bool tls_ = false;
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::condition_variable stopped_cv_;
  bool stopping_ = false;
  std::set<int> open_fds_;
  std::vector<HttpRequest> requests_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// Sets an environment variable for the lifetime of the object (unset when `value` is null).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// What a child process answered: the text it returned and its exit status (-1 when it did not
// exit normally).
struct ChildAnswer {
  std::string text;
  int status = -1;
};

// Runs `work` in a forked child process and waits for it to end. `work` may end the child
// itself with _exit(code) (77, say, for a test to skip); otherwise the child exits with 0.
ChildAnswer run_in_child(const std::function<std::string()>& work);

}  // namespace tunora::testing
