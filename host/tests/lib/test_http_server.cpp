/*
 * Runs a small HTTP/1.1 server on the loopback address for tests, over TLS if asked, with helpers
 * for certificates, environment variables and forked work. An acceptor thread gives each
 * connection its own thread, which reads one request, records it and passes it to the test's
 * handler; the handler answers through the Connection. One mutex guards the recorded requests,
 * open sockets, thread list and stop flag. Destruction sets the flag, wakes whatever is blocked,
 * then joins the acceptor before the connection threads, so none outlives the server.
 */
#include "test_http_server.h"

#include <arpa/inet.h>
#ifdef TUNORA_TEST_TLS
#include <openssl/ssl.h>
#else
// Without OpenSSL's headers the server speaks plain HTTP only; TLS tests skip.
using SSL = struct ssl_unavailable;
using SSL_CTX = struct ssl_ctx_unavailable;
#endif
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tunora::testing {
namespace {

// Changes ASCII letters alone, so the result does not depend on the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The command goes through the shell, so arguments with spaces need their own quotes. Its output
// is discarded; the exception names just the command.
void run_or_throw(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

}  // namespace

// Returns the first match in the order received; count() reveals repeats.
std::optional<std::string> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return value;
  return std::nullopt;
}

size_t HttpRequest::count(std::string_view name) const {
  size_t n = 0;
  for (const auto& header : headers) n += iequals(header.first, name);
  return n;
}

// Content-Length and Connection: close are added here, so a handler that passes them itself would
// send them twice.
void Connection::respond(int status, std::string_view body,
                         const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  send(head + std::string(body));
}

// The files are made once per process and shared by later callers. A test authority signs the
// server certificate, while the rogue one signs itself.
const TestPki& make_test_pki() {
  static const TestPki pki = [] {
    char pattern[] = "/tmp/tunora-pki-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    TestPki p;
    p.dir = pattern;
    // A lambda given to atexit cannot capture, so the path needs static storage. The handler is
    // registered after the string is constructed and therefore runs before its destruction.
    static std::string created;
    created = p.dir;
    std::atexit([] { std::filesystem::remove_all(created); });
    p.ca_file = p.dir + "/ca.pem";
    p.server_cert = p.dir + "/server.pem";
    p.server_key = p.dir + "/server.key";
    p.rogue_cert = p.dir + "/rogue.pem";
    p.rogue_key = p.dir + "/rogue.key";
    // The -nodes option leaves the keys unencrypted, so they load without a passphrase.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    const std::string d = p.dir + "/";
    run_or_throw("openssl req -x509" + ec + "-keyout " + d + "ca.key -out " + p.ca_file +
                 " -days 2 -subj '/CN=Tunora Test Authority'"
                 " -addext basicConstraints=critical,CA:TRUE"
                 " -addext keyUsage=critical,keyCertSign,cRLSign");
    run_or_throw("openssl req" + ec + "-keyout " + p.server_key + " -out " + d +
                 "server.csr -subj /CN=127.0.0.1");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // next command reads it.
    std::ofstream(d + "server.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                       "basicConstraints=CA:FALSE\n"
                                       "extendedKeyUsage=serverAuth\n";
    run_or_throw("openssl x509 -req -in " + d + "server.csr -CA " + p.ca_file + " -CAkey " + d +
                 "ca.key -CAcreateserial -days 2 -out " + p.server_cert + " -extfile " + d +
                 "server.ext");
    // Subject and address match the real server's certificate, so a client that trusts just
    // ca_file has to refuse this one for its issuer, not its name.
    run_or_throw("openssl req -x509" + ec + "-keyout " + p.rogue_key + " -out " + p.rogue_cert +
                 " -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1");
    return p;
  }();
  return pki;
}

struct TestServer::Impl {
  SSL_CTX* ctx = nullptr;
  ~Impl() {
#ifdef TUNORA_TEST_TLS
    if (ctx) SSL_CTX_free(ctx);
#endif
  }
};

#ifndef TUNORA_TEST_TLS
namespace {
int SSL_write(SSL*, const void*, int) { return -1; }
int SSL_read(SSL*, void*, int) { return -1; }
}  // namespace
#endif

namespace {

// Lives on the stack of serve() and owns nothing: serve() frees the TLS object and closes the
// socket, and the references point into the server.
class SocketConnection final : public Connection {
 public:
  SocketConnection(int fd, SSL* ssl, std::mutex& mutex, std::condition_variable& cv, bool& stopping)
      : fd_(fd), ssl_(ssl), mutex_(mutex), cv_(cv), stopping_(stopping) {}

  // Repeats until partial writes add up to the whole text. Chunks stop at 65536 bytes, which also
  // fits SSL_write's int length: 100000 bytes go out as 65536 and 34464 if both writes are taken
  // whole.
  bool send(std::string_view bytes) override {
    while (!bytes.empty()) {
      const int chunk = static_cast<int>(std::min<size_t>(bytes.size(), 1 << 16));
      // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE and end the
      // test process.
      const ssize_t n = ssl_ ? SSL_write(ssl_, bytes.data(), chunk)
                             : ::send(fd_, bytes.data(), static_cast<size_t>(chunk), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Lingering for zero seconds makes the later close() in serve() send a reset instead of an
  // orderly end; nothing is sent here. The flag keeps serve() from starting a TLS shutdown first.
  void reset() override {
    linger option{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    was_reset_ = true;
  }

  // Returns true when the server is being destroyed and false on timeout. It locks the server's
  // mutex, so the handler must be called without it.
  bool wait_for_stop(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return stopping_; });
  }

  // Reads one request; false when the peer sends none.
  bool read_request(HttpRequest& request) {
    std::string data;
    size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      if (!read_more(data) || data.size() > (1 << 20)) return false;
    }
    // The views below point into data, which must stay unchanged until the header fields have been
    // copied out.
    std::string_view head(data.data(), head_end);
    const size_t line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    // The target lies between the first and the last space. If both searches find the same one, a
    // part of the request line is absent and the request is refused.
    const size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return false;
    request.method = line.substr(0, sp1);
    request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      size_t end = head.find("\r\n", pos);
      if (end == std::string_view::npos) end = head.size();
      std::string_view field = head.substr(pos, end - pos);
      if (const size_t colon = field.find(':'); colon != std::string_view::npos) {
        std::string_view value = field.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        request.headers.emplace_back(std::string(field.substr(0, colon)), std::string(value));
      }
      pos = end + 2;
    }
    const size_t length = std::stoul(request.header("Content-Length").value_or("0"));
    // What remains after the blank line is the part of the body that arrived together with the
    // head.
    data.erase(0, head_end + 4);
    while (data.size() < length)
      if (!read_more(data)) return false;
    request.body = data.substr(0, length);
    return true;
  }

  bool was_reset() const { return was_reset_; }

 private:
  // A closed peer and an error both give false, so callers treat them alike as the end of input.
  bool read_more(std::string& data) {
    char buffer[16384];
    const ssize_t n = ssl_ ? SSL_read(ssl_, buffer, sizeof buffer) : ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<size_t>(n));
    return true;
  }

  int fd_;
  SSL* ssl_;
  std::mutex& mutex_;
  std::condition_variable& cv_;
  bool& stopping_;
  bool was_reset_ = false;
};

}  // namespace

TestServer::TestServer(Handler handler, std::optional<Tls> tls)
    : handler_(std::move(handler)), impl_(std::make_unique<Impl>()) {
  if (tls) {
#ifndef TUNORA_TEST_TLS
    throw std::runtime_error("test server: built without TLS");
#else
    tls_ = true;
    impl_->ctx = SSL_CTX_new(TLS_server_method());
    // If loading fails, the constructor's exception still destroys impl_, which frees the context.
    if (SSL_CTX_use_certificate_chain_file(impl_->ctx, tls->cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(impl_->ctx, tls->key_file.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("test server: cannot load the certificate");
#endif
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed port asks the system for any free one, and getsockname reads back which it chose,
  // so servers can run side by side.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 128) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  port_ = ntohs(address.sin_port);
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // Started last, because the loop uses the listening socket, the pipe and the TLS context at
  // once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestServer::~TestServer() {
  {
    // Setting the flag and shutting down the sockets under one lock leaves no gap: a connection is
    // either in the set by now or meets the flag in accept_loop(). The shutdown releases threads
    // blocked in a read or write.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  stopped_cv_.notify_all();
  (void)!::write(wake_pipe_[1], "x", 1);
  acceptor_.join();
  // The acceptor has ended, so the list can no longer grow. The threads are joined outside the
  // lock because serve() takes it to finish; holding it here would deadlock.
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& thread : threads) thread.join();
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

std::string TestServer::url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

std::vector<HttpRequest> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TestServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Tested before the listening socket, so a stop takes precedence over a waiting connection.
    if (fds[1].revents) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    ++connections_;
    // The socket is listed before its thread exists, so the destructor can always shut down what
    // that thread may block on.
    open_fds_.insert(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void TestServer::serve(int fd) {
  SSL* ssl = nullptr;
  bool ok = true;
#ifdef TUNORA_TEST_TLS
  if (tls_) {
    ssl = SSL_new(impl_->ctx);
    SSL_set_fd(ssl, fd);
    ok = SSL_accept(ssl) == 1;  // a client that rejects the certificate ends here
  }
#endif
  if (ok) {
    SocketConnection connection(fd, ssl, mutex_, stopped_cv_, stopping_);
    HttpRequest request;
    if (connection.read_request(request)) {
      {
        // Recorded before the handler runs, so a test that has received the answer also finds the
        // request. The lock ends before the handler, which may call wait_for_stop().
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      handler_(request, connection);
#ifdef TUNORA_TEST_TLS
      if (ssl && !connection.was_reset()) SSL_shutdown(ssl);
#endif
    }
  }
#ifdef TUNORA_TEST_TLS
  if (ssl) SSL_free(ssl);
#endif
  // Erasing and closing under one lock keeps the destructor from shutting down a descriptor number
  // that has already been closed and reused.
  std::lock_guard lock(mutex_);
  open_fds_.erase(fd);
  ::close(fd);
}

// The old value is copied because the pointer from getenv may not survive setenv. A null value
// removes the variable for the scope's duration.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) ::setenv(name, value, 1);
  else ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

// Runs the work in a forked process, so changes it makes to process state do not reach the test.
// The text returns through a pipe, the exit code through waitpid.
ChildAnswer run_in_child(const std::function<std::string()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return {"pipe failed"};
  const pid_t child = fork();
  if (child < 0) return {"fork failed"};
  if (child == 0) {
    close(fds[0]);
    const std::string text = work();
    (void)!write(fds[1], text.data(), text.size());
    // _exit skips the exit handlers inherited from the parent, which would otherwise delete the
    // parent's certificate directory, and does not flush copied output buffers a second time.
    _exit(0);
  }
  // While the parent held its own write end open, the read loop would never see the end of the
  // text.
  close(fds[1]);
  ChildAnswer answer;
  char buffer[512];
  // Reading comes before waitpid, since a child whose text fills the pipe blocks until someone
  // reads.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) answer.text.append(buffer, n);
  close(fds[0]);
  int status = 0;
  // A child ended by a signal has no exit code, so status keeps its initial value.
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) answer.status = WEXITSTATUS(status);
  return answer;
}

}  // namespace tunora::testing
