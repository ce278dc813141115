// The loopback server on Winsock against plain client sockets: what it binds, its connections'
// reads, time-outs and large writes, and shut_down() waking a call blocked on another thread.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/loopback_socket.h"
#include "platform/platform.h"
#include "loopback_client.h"

namespace tunora::platform {
namespace {

using namespace std::chrono_literals;

using test::LoopbackClient;

std::unique_ptr<LoopbackListener> listen() {
  auto listener = listen_on_loopback();
  EXPECT_TRUE(listener) << listener.error();
  return listener ? std::move(listener).value() : nullptr;
}

// A call on another thread must come back once shut_down() was called. Gives it time to block
// first (the outcome is the same if it has not blocked yet); a call that never comes back ends
// the test program rather than hanging it.
template <typename T>
T woken_by(std::future<T>& call, const std::function<void()>& shut_down) {
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(call.wait_for(0s), std::future_status::timeout) << "the call should still be waiting";
  shut_down();
  if (call.wait_for(10s) != std::future_status::ready) {
    std::fprintf(stderr, "a blocked call was not woken by shut_down()\n");
    std::abort();
  }
  return call.get();
}

// The addresses that listen on `port`, from the system's table of TCP endpoints.
std::vector<DWORD> listening_addresses(std::uint16_t port) {
  ULONG size = 0;
  GetTcpTable(nullptr, &size, FALSE);
  std::vector<char> buffer(size);
  auto* table = reinterpret_cast<MIB_TCPTABLE*>(buffer.data());
  std::vector<DWORD> addresses;
  if (GetTcpTable(table, &size, FALSE) != NO_ERROR) return addresses;
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCPROW& row = table->table[i];
    if (row.dwState == MIB_TCP_STATE_LISTEN && ntohs(static_cast<u_short>(row.dwLocalPort)) == port)
      addresses.push_back(row.dwLocalAddr);
  }
  return addresses;
}

TEST(LoopbackSocketWindows, ListensOnLoopbackOnlyAndKeepsThePortToItself) {
  auto listener = listen();
  ASSERT_TRUE(listener);
  ASSERT_NE(listener->port(), 0);
  EXPECT_EQ(listening_addresses(listener->port()), std::vector<DWORD>{htonl(INADDR_LOOPBACK)});

  // Another socket asking to share the address gets no part of the port. (Under Wine the Linux
  // rules refuse it anyway; on Windows it is the listener's exclusive use that does.)
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  for (const ULONG address : {ULONG{INADDR_LOOPBACK}, ULONG{INADDR_ANY}}) {
    const SOCKET other = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const BOOL on = TRUE;
    ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(listener->port());
    at.sin_addr.s_addr = htonl(address);
    EXPECT_NE(::bind(other, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << "address " << address;
    ::closesocket(other);
  }
  WSACleanup();
}

TEST(LoopbackSocketWindows, AcceptsEachConnectionAndShutDownWakesABlockedAccept) {
  auto listener = listen();
  ASSERT_TRUE(listener);
  for (const char* text : {"first", "second"}) {
    LoopbackClient client(listener->port());
    client.send(text);
    auto accepted = listener->accept();
    ASSERT_TRUE(accepted) << accepted.error();
    char buffer[16];
    auto got = accepted.value()->receive(buffer, 10s);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(std::string(buffer, got.value()), text);
  }

  auto blocked = std::async(std::launch::async, [&] { return listener->accept(); });
  auto woken = woken_by(blocked, [&] { listener->shut_down(); });
  ASSERT_FALSE(woken);
  EXPECT_EQ(woken.error(), "the listener is shut down");
  EXPECT_FALSE(listener->accept()) << "a listener that was shut down stays so";
}

// One accepted connection and its client.
struct Connection {
  std::unique_ptr<LoopbackListener> listener = listen();
  LoopbackClient client{listener ? listener->port() : std::uint16_t{1}};
  std::unique_ptr<StreamSocket> socket;

  Connection() {
    if (!listener) return;
    auto accepted = listener->accept();
    if (accepted) socket = std::move(accepted).value();
    else ADD_FAILURE() << accepted.error();
  }
};

TEST(LoopbackSocketWindows, Connections) {
  struct Case {
    const char* name;
    std::function<void(Connection&)> check;
  };
  const Case cases[] = {
      {"receives what the client sent, then 0 once the client ends",
       [](Connection& c) {
         c.client.send("hello relay");
         std::string got;
         char buffer[4];   // smaller than what came: the rest is read by the next calls
         for (;;) {
           auto n = c.socket->receive(buffer, 10s);
           ASSERT_TRUE(n) << n.error();
           if (n.value() == 0) break;
           got.append(buffer, n.value());
           if (got.size() == 11) c.client.end_sending();
         }
         EXPECT_EQ(got, "hello relay");
       }},
      {"a receive with nothing to read times out",
       [](Connection& c) {
         char buffer[16];
         const auto start = std::chrono::steady_clock::now();
         auto n = c.socket->receive(buffer, 200ms);
         ASSERT_FALSE(n);
         EXPECT_EQ(n.error(), "timed out");
         EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
         // The connection still works after a time-out.
         c.client.send("late");
         n = c.socket->receive(buffer, 10s);
         ASSERT_TRUE(n) << n.error();
         EXPECT_EQ(std::string(buffer, n.value()), "late");
       }},
      {"send_all hands a buffer larger than the socket's to a reader",
       [](Connection& c) {
         std::string large(24 << 20, '\0');
         for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4096);
         auto reader = std::async(std::launch::async, [&] { return c.client.read(large.size()); });
         auto sent = c.socket->send_all(large);
         EXPECT_TRUE(sent) << sent.error();
         EXPECT_TRUE(reader.get() == large);
       }},
      {"shut_down wakes a blocked receive, which reads the end",
       [](Connection& c) {
         auto blocked = std::async(std::launch::async, [&] {
           char buffer[16];
           return c.socket->receive(buffer, 60s);
         });
         auto n = woken_by(blocked, [&] { c.socket->shut_down(); });
         ASSERT_TRUE(n) << n.error();
         EXPECT_EQ(n.value(), 0u);
         EXPECT_EQ(c.client.read(1), "") << "the client sees the end";
       }},
      {"shut_down wakes a send_all blocked on a client that does not read",
       [](Connection& c) {
         const std::string large(64 << 20, 'x');
         auto blocked = std::async(std::launch::async, [&] { return c.socket->send_all(large); });
         auto sent = woken_by(blocked, [&] { c.socket->shut_down(); });
         EXPECT_FALSE(sent);
         EXPECT_FALSE(c.socket->send_all("more")) << "nothing is sent after shut_down";
       }},
      {"a client that closed is the end of the stream",
       [](Connection& c) {
         c.client.close();
         char buffer[16];
         auto n = c.socket->receive(buffer, 10s);
         ASSERT_TRUE(n) << n.error();
         EXPECT_EQ(n.value(), 0u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connection connection;
    ASSERT_TRUE(connection.socket);
    c.check(connection);
  }
}

}  // namespace
}  // namespace tunora::platform
