// The local stream relay: a small HTTP server on 127.0.0.1 from which the page's audio element
// plays the current station. It fetches the station's stream itself, asking for the in-stream
// titles, passes the audio on without the metadata blocks and hands each new title to its sink.
// One connection to the station at a time: a new request of the element ends the previous one.
//
// It answers only a GET whose Host is its own loopback address and port and whose path is
// "/TOKEN/N": TOKEN is made afresh for each run from the system's random generator, N the number
// of the stream the page last asked for with relay(). Anything else gets 403 (wrong host or
// token), 404 (another stream number) or 405 (another method). The station's address follows the
// HTTP client's rules (schemes, redirects and, where the client has them, address rules) on every
// connection; a stream that cannot be fetched is answered 502.
//
// Threads: relay() from any thread; one thread listens, one more serves each connection; the sink
// runs on the connection's thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "lib/http_client.h"

namespace tunora {

struct StreamTitleEvent {
  std::string stream;   // the station's address as the page gave it to relay()
  std::string title;    // decoded, trimmed and bounded (see lib/icy_metadata.h)
  std::string artist;   // "Artist - Title" split at the first " - "; empty without it
  std::string song;
  // Seconds of audio the element had been sent on this connection when the title came, by the
  // bit rate the station announces (icy-br); none when it announces none.
  std::optional<double> position;
};

struct StreamRelaySettings {
  std::string user_agent;            // sent to the station
  HttpClientSettings client;         // the station's connection; see stream_client_settings()
  std::chrono::milliseconds request_timeout{10'000};  // for the element's request head
};

// The client settings of a stream: no bound on its length or size (it plays until stopped), but
// one that sends nothing for 20 s has ended.
HttpClientSettings stream_client_settings();

class StreamRelay {
 public:
  using TitleSink = std::function<void(const StreamTitleEvent&)>;

  // Listens on 127.0.0.1 at a port the system chooses and makes the run's token.
  static Result<std::unique_ptr<StreamRelay>> start(StreamRelaySettings settings, TitleSink sink);
  ~StreamRelay();   // stops listening; connections still open end with their streams
  StreamRelay(const StreamRelay&) = delete;
  StreamRelay& operator=(const StreamRelay&) = delete;

  // Makes `url` (an absolute http or https address) the one stream served and answers the address
  // the element plays it from; the connections of the previous stream end. Fails with the HTTP
  // client's "builder error" text for an address it would not fetch, and with its "the address
  // is not public" text for a host written as an address the client may not connect to.
  Result<std::string> relay(std::string_view url);

  struct State;

 private:
  explicit StreamRelay(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace tunora
