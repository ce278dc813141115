// The stream relay on the Winsock loopback server, against a station on 127.0.0.1: the audio
// reaches the element without the metadata blocks over the WinHTTP client, each new title reaches
// the sink, and a request for another host is refused.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "lib/stream_relay.h"
#include "loopback_client.h"
#include "loopback_server.h"

namespace tunora {
namespace {

using namespace std::chrono_literals;

// Puts the relay between a scripted station and raw loopback clients, and checks that metadata
// blocks leave the audio and come out as title events. The station sends 8 bytes of audio, then
// one block, over and over; a block is a length byte counting units of 16, then text padded with
// zeros. The relay's callback stores events in Titles under its mutex, and the test waits there
// for them. Station and titles are declared before the relay, so they are destroyed after it and
// outlive its callbacks.
std::string block(std::string text) {
  // Rounds up to whole units: the 27 bytes of "StreamTitle='Prva - Pesma';" give (27 + 15) / 16 *
  // 16 = 32, so the length byte is 2.
  const std::size_t padded = (text.size() + 15) / 16 * 16;
  text.resize(padded, '\0');
  return std::string(1, static_cast<char>(padded / 16)) + text;
}

struct Titles {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<StreamTitleEvent> events;

  std::vector<StreamTitleEvent> wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    // The predicate is tested before the first wait, so events that came earlier count. After 10
    // seconds whatever has arrived is returned, and the caller has to check the size.
    changed.wait_for(lock, 10s, [&] { return events.size() >= count; });
    return events;
  }
};

TEST(StreamRelayWindows, PassesTheAudioOnWithoutTheBlocksAndHandsOnEachNewTitle) {
  // Three blocks carry a title, but the second repeats the first and must raise no event. The lone
  // zero byte is an empty block. "\xE9" is Latin-1 for é, which the event must hold as UTF-8.
  const std::string body = "AAAAAAAA" + block("StreamTitle='Prva - Pesma';") + "BBBBBBBB" +
                           block("StreamTitle='Prva - Pesma';") + "CCCCCCCC" + std::string(1, '\0') +
                           "DDDDDDDD" + block("StreamTitle='Caf\xE9';StreamUrl='';") + "EEEEEEEE";
  // Sends the body with an interval of 8 bytes, then audio without titles until the relay leaves.
  test::LoopbackServer station([&](const test::ServedRequest& request, test::ServerConnection& c) {
    if (request.header("Icy-MetaData") != "1") return c.respond(400, "titles were not asked for");
    c.send("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 8\r\nicy-br: 1\r\n\r\n" + body);
    // Each round begins with an empty block, which keeps the 8-byte interval in step after the
    // last audio of the body.
    while (c.send(std::string(1, '\0') + "ZZZZZZZZ") && !c.wait_for_stop(20ms)) {}
  });
  Titles titles;
  auto started = StreamRelay::start({"Tunora/1.0", stream_client_settings()}, [&](const StreamTitleEvent& event) {
    std::lock_guard lock(titles.mutex);
    titles.events.push_back(event);
    titles.changed.notify_all();
  });
  ASSERT_TRUE(started) << started.error();
  auto& relay = *started.value();
  const std::string stream = station.url("/live");
  auto address = relay.relay(stream);
  ASSERT_TRUE(address) << address.error();
  // "http://127.0.0.1:PORT/TOKEN/N"
  const std::string prefix = "http://127.0.0.1:";
  ASSERT_TRUE(address.value().starts_with(prefix)) << address.value();
  const std::size_t slash = address.value().find('/', prefix.size());
  const std::string host = address.value().substr(7, slash - 7);
  const std::string path = address.value().substr(slash);
  const auto port = static_cast<std::uint16_t>(std::stoi(host.substr(host.find(':') + 1)));

  {
    test::LoopbackClient foreign(port);
    // The path is the right one, so knowing the token is not enough when the Host header names
    // another machine.
    foreign.send("GET " + path + " HTTP/1.1\r\nHost: evil.example\r\n\r\n");
    EXPECT_TRUE(foreign.read(1 << 16).starts_with("HTTP/1.1 403 "));
  }
  EXPECT_EQ(station.connections(), 0) << "a refused request never reaches the station";

  test::LoopbackClient element(port);
  element.send("GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nIcy-MetaData: 1\r\n\r\n");
  // The station goes on sending, so reading stops at a marker and not at the end of the response.
  const std::string received = element.read_until("EEEEEEEE");
  const std::size_t head_end = received.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos) << received;
  const std::string head = received.substr(0, head_end + 4);
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
  EXPECT_NE(head.find("Content-Type: audio/mpeg\r\n"), std::string::npos) << head;
  // The client asked for metadata too, yet no interval may be announced: it would then take audio
  // bytes for blocks.
  EXPECT_EQ(head.find("icy-"), std::string::npos) << head;
  // More audio may already have arrived behind the marker, so just the beginning is compared.
  EXPECT_TRUE(received.substr(head_end + 4).starts_with("AAAAAAAABBBBBBBBCCCCCCCCDDDDDDDDEEEEEEEE"))
      << received.substr(head_end + 4);

  const auto events = titles.wait_for(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].stream, stream);
  EXPECT_EQ(events[0].artist, "Prva");
  EXPECT_EQ(events[0].song, "Pesma");
  EXPECT_EQ(events[1].title, "Café");
  // Of the two clients one was refused, so the station saw a single request, under the name given
  // to start().
  ASSERT_EQ(station.requests().size(), 1u);
  EXPECT_EQ(station.requests().front().header("User-Agent"), "Tunora/1.0");
}

}  // namespace
}  // namespace tunora
