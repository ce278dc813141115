// The local stream relay against a real station on 127.0.0.1: the audio passed on without the
// metadata blocks, the titles handed on, only its own requests answered, one connection to the
// station at a time, and a station that fails answered as such.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "lib/stream_relay.h"
#include "test_http_server.h"

namespace tunora {
namespace {

using testing::Connection;
using testing::HttpRequest;
using testing::TestServer;
using namespace std::chrono_literals;

// Builds a metadata block: one byte counting units of 16, then the text padded with NULs to that
// length. The 27 bytes of "StreamTitle='Prva - Pesma';" give (27 + 15) / 16 = 2, so a length byte
// of 2 and 5 NULs. A text of exactly 32 bytes also gives 2 and gets no padding. The count has to
// fit in one byte.
std::string block(std::string text) {
  const size_t padded = (text.size() + 15) / 16 * 16;
  text.resize(padded, '\0');
  return std::string(1, static_cast<char>(padded / 16)) + text;
}

// A station sending `body` with an interval of 8 bytes, then holding the connection open until
// the relay leaves (its sends then fail) or the server stops. `live` counts open connections.
struct Station {
  // Atomic because the server's handler changes it while the test reads it. It and the body stand
  // before the server so that they are destroyed after it, as the handler uses both.
  std::atomic<int> live{0};
  std::string body;
  TestServer server{[this](const HttpRequest& request, Connection& c) {
    ++live;
    // The interval is announced only to a request that asks for titles, so the body reaches the
    // relay only if it sends that field.
    if (request.header("Icy-MetaData") == "1") {
      c.send("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 8\r\nicy-br: 1\r\n\r\n");
      c.send(body);
    } else {
      c.send("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
    }
    // Each round sends an empty block (length 0) and 8 bytes of audio. That keeps the interval in
    // step only if the body ends with a full 8 bytes of audio.
    while (c.send(std::string(1, '\0') + "ZZZZZZZZ") && !c.wait_for_stop(20ms)) {}
    --live;
  }};
};

// A plain client of the relay.
class Client {
 public:
  explicit Client(const std::string& address) {
    // "http://127.0.0.1:PORT/PATH"
    const size_t colon = address.find(':', 7);
    const size_t slash = address.find('/', colon);
    port_ = std::stoi(address.substr(colon + 1, slash - colon - 1));
    path_ = address.substr(slash);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port_));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) ADD_FAILURE() << "connect";
  }
  ~Client() { ::close(fd_); }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& path() const { return path_; }

  void send(const std::string& text) { (void)!::write(fd_, text.data(), text.size()); }
  // Range is there to be dropped: a test checks that it does not reach the station.
  void get() { send("GET " + path_ + " HTTP/1.1\r\nHost: " + host() + "\r\nIcy-MetaData: 1\r\nRange: bytes=0-\r\n\r\n"); }

  // Reads until `enough` holds for what came, the peer closes, or 10 s pass; answers whether the
  // peer closed.
  bool read_until(const std::function<bool(const std::string&)>& enough) {
    char buffer[4096];
    // What came earlier is checked before waiting, so a later call goes on from the text already
    // received.
    while (!enough(received)) {
      pollfd wait{fd_, POLLIN, 0};
      // The limit applies to each wait, so every piece that arrives starts a new 10 s.
      if (::poll(&wait, 1, 10'000) <= 0) {
        ADD_FAILURE() << "nothing for 10 s after: " << received;
        return false;
      }
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      // Zero is an orderly close and a negative result an error such as a reset. Both count as
      // closed.
      if (got <= 0) return true;
      received.append(buffer, static_cast<size_t>(got));
    }
    return false;
  }
  // The condition never holds, so true means that the peer closed and false that it went silent.
  bool read_to_end() { return read_until([](const std::string&) { return false; }); }
  // head() and body() need the blank line to have arrived. Without it, find gives npos, and adding
  // 4 wraps round to 3.
  std::string head() const { return received.substr(0, received.find("\r\n\r\n") + 4); }
  std::string body() const { return received.substr(received.find("\r\n\r\n") + 4); }

  std::string received;

 private:
  int fd_ = -1;
  int port_ = 0;
  std::string path_;
};

// The titles the relay hands on, waited for.
struct Titles {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<StreamTitleEvent> events;

  StreamRelay::TitleSink sink() {
    // The sink keeps a pointer to this object, so Titles must outlive the relay. The tests declare
    // it first for that reason.
    return [this](const StreamTitleEvent& event) {
      std::lock_guard lock(mutex);
      events.push_back(event);
      changed.notify_all();
    };
  }
  std::vector<StreamTitleEvent> wait_for(size_t count) {
    std::unique_lock lock(mutex);
    // On a timeout this falls through and returns what there is, so the caller has to check the
    // size. The copy is made under the lock, as the sink may still be adding.
    changed.wait_for(lock, 10s, [&] { return events.size() >= count; });
    return events;
  }
};

std::unique_ptr<StreamRelay> start_relay(Titles& titles) {
  StreamRelaySettings settings{"Tunora/1.0", stream_client_settings()};
  auto relay = StreamRelay::start(settings, titles.sink());
  // A failed start is recorded here and gives null, so each test asserts the pointer before using
  // it.
  EXPECT_TRUE(relay) << relay.error();
  return relay ? std::move(relay).value() : nullptr;
}

// Waits until `condition` holds, up to 10 s.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000 && !condition(); ++i) std::this_thread::sleep_for(10ms);
  // Asked once more after the last sleep, so a change during that sleep still counts.
  return condition();
}

TEST(StreamRelay, PassesTheAudioOnWithoutTheBlocksAndHandsOnEachNewTitle) {
  Station station;
  // Five pieces of audio with, between them, a title, the same title again, an empty block and a
  // new title. The byte E9 is "é" in Latin-1 and not valid UTF-8 by itself, so the expected "Café"
  // also shows the conversion.
  station.body = "AAAAAAAA" + block("StreamTitle='Prva - Pesma';") + "BBBBBBBB" +
                 block("StreamTitle='Prva - Pesma';") + "CCCCCCCC" + std::string(1, '\0') +
                 "DDDDDDDD" + block("StreamTitle='Caf\xE9';StreamUrl='';") + "EEEEEEEE";
  Titles titles;
  auto relay = start_relay(titles);
  ASSERT_TRUE(relay);
  const std::string stream = station.server.url("/live");
  auto address = relay->relay(stream);
  ASSERT_TRUE(address) << address.error();
  ASSERT_TRUE(address.value().starts_with("http://127.0.0.1:")) << address.value();

  Client client(address.value());
  client.get();
  // The last piece stands behind all the blocks, so once it is here every one of them has been
  // taken out.
  client.read_until([](const std::string& got) { return got.find("EEEEEEEE") != std::string::npos; });
  EXPECT_TRUE(client.head().starts_with("HTTP/1.1 200 OK\r\n")) << client.head();
  EXPECT_NE(client.head().find("Content-Type: audio/mpeg\r\n"), std::string::npos);
  EXPECT_EQ(client.head().find("icy-"), std::string::npos) << "the interval is the relay's business";
  // Only the start is compared, because the station's filler follows.
  EXPECT_TRUE(client.body().starts_with("AAAAAAAABBBBBBBBCCCCCCCCDDDDDDDDEEEEEEEE")) << client.body();

  const auto events = titles.wait_for(2);
  // The repeated block comes before the "Café" one, so a repeat handed on would already stand
  // second here.
  ASSERT_EQ(events.size(), 2u) << "a title sent again is handed on once";
  EXPECT_EQ(events[0].stream, stream);
  EXPECT_EQ(events[0].title, "Prva - Pesma");
  EXPECT_EQ(events[0].artist, "Prva");
  EXPECT_EQ(events[0].song, "Pesma");
  // Where each came in the audio, by the announced 1 kbit/s (125 bytes a second): the first
  // block with the first piece, the second one after 40 bytes of audio (and what came with them).
  ASSERT_TRUE(events[0].position && events[1].position);
  EXPECT_GT(*events[0].position, 0.0);
  // 40 bytes are 0.32 s and 64 are 0.512 s, which leaves room for three filler pieces of 8 bytes
  // read along with the block.
  EXPECT_LE(*events[1].position, 64 / 125.0);
  // Equal positions are allowed, since both blocks can arrive in one read.
  EXPECT_LE(*events[0].position, *events[1].position);
  EXPECT_EQ(events[1].title, "Café");
  // Without " - " in the title there is no artist, and the whole title is the song.
  EXPECT_EQ(events[1].artist, "");
  EXPECT_EQ(events[1].song, "Café");

  const HttpRequest seen = station.server.requests().front();
  EXPECT_EQ(seen.header("User-Agent"), "Tunora/1.0");
  EXPECT_EQ(seen.header("Icy-MetaData"), "1");
  EXPECT_FALSE(seen.header("Range")) << "the element's fields stay with the relay";
}

TEST(StreamRelay, AnswersOnlyItsOwnHostTokenStreamAndMethod) {
  Station station;
  Titles titles;
  auto relay = start_relay(titles);
  ASSERT_TRUE(relay);
  // The second relay() call replaces this stream, so the old address must then answer 404 although
  // its token is right.
  const std::string old_address = relay->relay(station.server.url("/old")).value();
  const std::string address = relay->relay(station.server.url("/live")).value();
  // Used only to take the address apart; it sends no request.
  Client probe(address);
  const std::string path = probe.path();
  // Keeps the closing slash, so that a case can put another stream number, or none, behind the
  // right token.
  const std::string token_path = path.substr(0, path.rfind('/') + 1);
  const std::string host = probe.host();
  // The Host must be the exact address and appear once: localhost, another name, none or a
  // repeated one gives 403, as does a wrong or absent token. With both right, an old, unknown or
  // empty stream number gives 404, another method 405, and a header of 9000 characters 431.
  struct Case {
    std::string request;
    const char* status;
  } cases[] = {
      {"GET " + path + " HTTP/1.1\r\nHost: localhost:" + host.substr(host.find(':') + 1) + "\r\n\r\n", "403"},
      {"GET " + path + " HTTP/1.1\r\nHost: evil.example\r\n\r\n", "403"},
      {"GET " + path + " HTTP/1.1\r\n\r\n", "403"},
      {"GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nHost: " + host + "\r\n\r\n", "403"},
      {"GET /" + std::string(48, '0') + "/2 HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "403"},
      {"GET /2 HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "403"},
      {"GET " + Client(old_address).path() + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "404"},
      {"GET " + token_path + "3 HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "404"},
      {"GET " + token_path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n", "404"},
      {"POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 0\r\n\r\n", "405"},
      {"GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nX: " + std::string(9000, 'x') + "\r\n\r\n", "431"},
  };
  for (const auto& c : cases) {
    // A new connection for each case, because the relay closes it after refusing.
    Client client(address);
    client.send(c.request);
    EXPECT_TRUE(client.read_to_end()) << c.request.substr(0, 80);
    EXPECT_TRUE(client.received.starts_with(std::string("HTTP/1.1 ") + c.status))
        << c.request.substr(0, 80) << "\n-> " << client.received;
  }
  // This also shows that relay() only hands out an address: the station is contacted when a
  // request is accepted.
  EXPECT_EQ(station.server.connections(), 0) << "no refused request reaches the station";
}

TEST(StreamRelay, KeepsOneConnectionToTheStation) {
  Station station;
  station.body = "AAAAAAAA";
  Titles titles;
  auto relay = start_relay(titles);
  ASSERT_TRUE(relay);
  const std::string address = relay->relay(station.server.url("/live")).value();

  Client first(address);
  first.get();
  // Waiting for audio makes sure that the first stream is running before the second request takes
  // over.
  first.read_until([](const std::string& got) { return got.find("AAAAAAAA") != std::string::npos; });
  // The element asks again (a reconnect): the newer request takes the stream over.
  Client second(address);
  second.get();
  second.read_until([](const std::string& got) { return got.find("AAAAAAAA") != std::string::npos; });
  EXPECT_TRUE(first.read_to_end()) << "the older connection ends";
  // The station notices a closed connection only when a later send fails, so the count may lag
  // behind and has to be waited for.
  EXPECT_TRUE(eventually([&] { return station.live == 1; })) << station.live;

  // Another station: the previous one's connection ends, with the station's.
  const std::string next = relay->relay(station.server.url("/next")).value();
  EXPECT_TRUE(second.read_to_end());
  EXPECT_TRUE(eventually([&] { return station.live == 0; })) << station.live;
  Client third(next);
  third.get();
  third.read_until([](const std::string& got) { return got.find("AAAAAAAA") != std::string::npos; });
  EXPECT_EQ(station.server.requests().back().target, "/next");
}

TEST(StreamRelay, AStationWithoutTitlesPlaysAsItCame) {
  TestServer plain([](const HttpRequest&, Connection& c) {
    // The length is given because the text contains a NUL, where a plain C string would end: 50
    // bytes of header and 6 of body.
    c.send(std::string("HTTP/1.1 200 OK\r\nContent-Type: application/ogg\r\n\r\nOggS\x00\x02", 56));
    // Holding the connection open lets the client get the bytes while the station is still
    // connected, without an end of stream.
    c.wait_for_stop(10s);
  });
  Titles titles;
  auto relay = start_relay(titles);
  ASSERT_TRUE(relay);
  Client client(relay->relay(plain.url("/ogg")).value());
  client.get();
  client.read_until([](const std::string& got) {
    // Waits for the 4 bytes of the blank line and all 6 of the body, which may come in separate
    // reads.
    const size_t body = got.find("\r\n\r\n");
    return body != std::string::npos && got.size() >= body + 4 + 6;
  });
  EXPECT_NE(client.head().find("Content-Type: application/ogg"), std::string::npos);
  // With no interval announced nothing may be cut out, so the body is compared whole, NUL
  // included.
  EXPECT_EQ(client.body(), std::string("OggS\x00\x02", 6));
}

TEST(StreamRelay, AStationThatFailsIsABadGateway) {
  TestServer missing([](const HttpRequest&, Connection& c) { c.respond(404, "no such mount"); });
  Titles titles;
  auto relay = start_relay(titles);
  ASSERT_TRUE(relay);
  // relay() succeeds here, since the station's failure shows only when the client asks for the
  // stream. Its 404 is then answered as 502, apart from the relay's own 404 for an unknown stream.
  Client client(relay->relay(missing.url("/gone")).value());
  client.get();
  EXPECT_TRUE(client.read_to_end());
  EXPECT_TRUE(client.received.starts_with("HTTP/1.1 502 ")) << client.received;

  // These fail in relay() itself, so no address is handed out: two schemes that are not HTTP and a
  // text that is no URL.
  for (const char* refused : {"ftp://127.0.0.1/x", "not an address", "file:///etc/passwd"}) {
    auto address = relay->relay(refused);
    ASSERT_FALSE(address) << refused;
    EXPECT_TRUE(address.error().starts_with("builder error")) << address.error();
  }
  // The client's address rule, where the text tells the address (loopback is allowed in the
  // builds these tests run in, the other private ranges never).
  for (const char* refused : {"http://192.168.1.100:8000/stream", "http://[fe80::1]/x", "http://10.0.0.1/"}) {
    auto address = relay->relay(refused);
    ASSERT_FALSE(address) << refused;
    EXPECT_TRUE(address.error().ends_with("): the address is not public")) << address.error();
  }
}

}  // namespace
}  // namespace tunora
