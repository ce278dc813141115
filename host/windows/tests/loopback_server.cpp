/*
 * Serves HTTP to tests from a loopback port the system picks. An acceptor thread gives each client
 * a thread of its own, which reads one request, records it and hands it to the test's handler
 * together with a connection to answer on. One mutex guards the recorded requests, the open
 * sockets and the thread list, and the stop flag is set under it too. Stopping shuts the sockets
 * down first, so that blocked threads return, then joins the acceptor before the connection
 * threads.
 */
#include "loopback_server.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tunora::test {
namespace {

// The sizes are compared first because std::equal takes its length from `a` alone. The casts
// matter because tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Reads one request (head and a Content-Length body); nothing when the peer went first.
std::optional<ServedRequest> read_request(SOCKET socket) {
  std::string data;
  char buffer[8192];
  size_t head_end;
  // The head may arrive in several pieces, and the last piece may already hold the start of the
  // body.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const int n = recv(socket, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    data.append(buffer, static_cast<size_t>(n));
  }
  ServedRequest request;
  const std::string head = data.substr(0, head_end);
  size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  const size_t space = first.find(' ');
  request.method = first.substr(0, space);
  // The target lies between the first and the last blank: in "GET /a HTTP/1.1" these are at 3 and
  // 6, so 6 - 3 - 1 = 2 characters from 4 on, "/a".
  request.target = first.substr(space + 1, first.rfind(' ') - space - 1);
  // `line_end` moves on before the colon test, so skipping a line without a colon cannot loop
  // forever; npos means the last line was handled.
  while (line_end != std::string::npos) {
    const size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    request.headers.emplace_back(line.substr(0, colon), value);
  }
  // Body bytes that came along with the head are kept, and only the rest up to Content-Length is
  // read below. If the peer ends early, the body stays short and the request is still returned.
  request.body = data.substr(head_end + 4);
  const auto length = request.header("Content-Length");
  const size_t wanted = length ? std::stoul(*length) : 0;
  while (request.body.size() < wanted) {
    const int n = recv(socket, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.body.append(buffer, static_cast<size_t>(n));
  }
  return request;
}

}  // namespace

std::optional<std::string> ServedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return v;
  return std::nullopt;
}

void ServerConnection::respond(int status, std::string_view body,
                               const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
  for (const auto& [name, value] : fields) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  send(head + std::string(body));
}

// Borrows the socket: serve() creates this object for one handler call and closes the socket
// itself.
class LoopbackServer::Connection : public ServerConnection {
 public:
  Connection(SOCKET socket, LoopbackServer& server) : socket_(socket), server_(server) {}
  bool send(std::string_view bytes) override {
    while (!bytes.empty()) {
      // send may take fewer bytes than offered, so the loop goes on with the rest; the cap of 1
      // MiB per call also keeps the size within an int.
      const int n = ::send(socket_, bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), 1 << 20)), 0);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  bool wait_for_stop(std::chrono::milliseconds limit) override {
    std::unique_lock lock(server_.mutex_);
    // The flag is checked under the lock it is set under, so a stop cannot slip in between check
    // and wait. If the server is already stopping, this returns true at once.
    return server_.stopped_.wait_for(lock, limit, [this] { return server_.stopping_.load(); });
  }

 private:
  SOCKET socket_;
  LoopbackServer& server_;
};

LoopbackServer::LoopbackServer(ServerHandler handler) : handler_(std::move(handler)) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup");
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  // The port in `address` is 0, which lets the system choose a free one; getsockname then reads
  // back which.
  if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 64) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("the test server cannot listen");
  listener_ = listener;
  port_ = ntohs(address.sin_port);
  // Started last, because the new thread reads listener_ straight away.
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Only shut down, not closed: the handle still belongs to its serve() thread, whose blocked
    // recv or send now returns.
    for (uintptr_t s : open_) shutdown(static_cast<SOCKET>(s), SD_BOTH);
  }
  stopped_.notify_all();
  // Makes the blocked accept fail, which ends accept_loop().
  closesocket(static_cast<SOCKET>(listener_));
  // The acceptor goes first, since it is what adds to threads_; the lock is free by now because
  // the threads need it to finish.
  acceptor_.join();
  for (auto& thread : threads_) thread.join();
  WSACleanup();
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<ServedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::accept_loop() {
  for (;;) {
    const SOCKET client = accept(static_cast<SOCKET>(listener_), nullptr, nullptr);
    if (client == INVALID_SOCKET) return;   // the listener was closed
    // Held until the client is in open_, so a client accepted during a stop is either turned away
    // here or seen by the destructor's shutdown.
    std::lock_guard lock(mutex_);
    if (stopping_) {
      closesocket(client);
      return;
    }
    ++connections_;
    open_.push_back(client);
    threads_.emplace_back([this, client] { serve(client); });
  }
}

void LoopbackServer::serve(uintptr_t handle) {
  const SOCKET socket = static_cast<SOCKET>(handle);
  if (auto request = read_request(socket)) {
    {
      std::lock_guard lock(mutex_);
      // Recorded before the handler answers, so a test that has its answer finds the request in
      // requests().
      requests_.push_back(*request);
    }
    Connection connection(socket, *this);
    // Called without the lock, because wait_for_stop() takes it.
    handler_(*request, connection);
  }
  shutdown(socket, SD_SEND);
  {
    std::lock_guard lock(mutex_);
    // Taken out of the list before the close: Windows may reuse the handle value, and the
    // destructor would then shut down a foreign socket.
    open_.erase(std::remove(open_.begin(), open_.end(), handle), open_.end());
  }
  closesocket(socket);
}

}  // namespace tunora::test
