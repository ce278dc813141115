#include "lib/stream_relay.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/text.h"
#include "lib/http_client_base.h"
#include "lib/icy_metadata.h"
#include "lib/ogg_comments.h"
#include "platform/loopback_socket.h"
#include "platform/platform.h"

namespace tunora {

struct StreamRelay::State {
  StreamRelaySettings settings;
  TitleSink sink;
  std::unique_ptr<platform::LoopbackListener> listener;
  std::string token;
  std::string host;   // "127.0.0.1:PORT", the only Host answered

  std::mutex mutex;   // guards what follows
  std::uint64_t stream_number = 0;   // of the stream relay() named last; 0 before the first
  std::string stream_url;            // its address, as the page gave it
  std::uint64_t connection_number = 0;   // of the connection that may fetch it
  std::shared_ptr<platform::StreamSocket> connection;
};

namespace {

constexpr size_t kMaxRequestHead = 8 * 1024;
constexpr size_t kTokenBytes = 24;

using State = StreamRelay::State;

struct RequestHead {
  std::string method;
  std::string target;
  std::optional<std::string> host;
};

// The request line and the Host field of a request head (without its final blank line).
std::optional<RequestHead> parse_request_head(std::string_view head) {
  RequestHead request;
  size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  const size_t first = line.find(' ');
  const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos || !line.substr(second + 1).starts_with("HTTP/")) return std::nullopt;
  request.method = std::string(line.substr(0, first));
  request.target = std::string(line.substr(first + 1, second - first - 1));
  while (line_end != std::string_view::npos) {
    const size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    line = head.substr(start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (ascii_iequals(line.substr(0, colon), "Host")) {
      if (request.host) return std::nullopt;   // two Host fields: no answer for either
      request.host = std::string(trim_ascii_white_space(line.substr(colon + 1)));
    }
  }
  return request;
}

// Equal texts, compared in time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string status_answer(std::string_view status) {
  return "HTTP/1.1 " + std::string(status) +
         "\r\nContent-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
}

// Bytes per second by an `icy-br` field (kbit/s, a whole number up to 10000); none without one.
std::optional<double> announced_rate(const HttpResponse& head) {
  const std::string* field = head.header("icy-br");
  if (!field) return std::nullopt;
  const std::string_view digits = trim_ascii_white_space(*field);
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned kbits = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    kbits = kbits * 10 + static_cast<unsigned>(c - '0');
  }
  if (kbits == 0 || kbits > 10000) return std::nullopt;
  return kbits * 1000.0 / 8;
}

// A Content-Type worth passing on: visible ASCII and blanks only; else none.
std::string content_type_of(const HttpResponse& head) {
  const std::string* type = head.header("Content-Type");
  if (!type || type->empty() || type->size() > 200) return {};
  for (char c : *type)
    if (c < 0x20 || c > 0x7E) return {};
  return *type;
}

// One connection of the element: its request checked, then the stream passed on until either
// side ends or a newer connection takes over.
void serve(const std::shared_ptr<State>& state, std::shared_ptr<platform::StreamSocket> socket) {
  std::string head;
  std::array<char, 2048> buffer;
  size_t end;
  while ((end = head.find("\r\n\r\n")) == std::string::npos && head.size() <= kMaxRequestHead) {
    auto got = socket->receive(buffer, state->settings.request_timeout);
    if (!got || got.value() == 0) return socket->shut_down();
    head.append(buffer.data(), got.value());
  }
  if (end == std::string::npos || end > kMaxRequestHead) {
    (void)socket->send_all(status_answer("431 Request Header Fields Too Large"));
    return socket->shut_down();
  }
  const auto request = parse_request_head(std::string_view(head).substr(0, end));
  const std::string prefix = "/" + state->token + "/";
  if (!request || !request->host || !same_secret(*request->host, state->host) ||
      !request->target.starts_with(prefix) || !same_secret(request->target.substr(0, prefix.size()), prefix)) {
    (void)socket->send_all(status_answer("403 Forbidden"));
    return socket->shut_down();
  }
  if (request->method != "GET") {
    (void)socket->send_all(status_answer("405 Method Not Allowed"));
    return socket->shut_down();
  }

  // Claim the stream: this connection is the one that fetches it from now on.
  std::string url;
  std::uint64_t mine;
  {
    std::lock_guard lock(state->mutex);
    if (state->stream_number == 0 || request->target.substr(prefix.size()) != std::to_string(state->stream_number)) {
      (void)socket->send_all(status_answer("404 Not Found"));
      return socket->shut_down();
    }
    url = state->stream_url;
    mine = ++state->connection_number;
    if (state->connection) state->connection->shut_down();
    state->connection = socket;
  }
  const auto still_mine = [&] {
    std::lock_guard lock(state->mutex);
    return state->connection_number == mine;
  };

  HttpRequest upstream;
  upstream.url = url;
  upstream.headers = {{"Icy-MetaData", "1"}, {"User-Agent", state->settings.user_agent}};
  std::optional<IcyReader> reader;
  std::optional<OggTitleReader> ogg;   // an Ogg stream names its songs in its comment headers
  bool answered = false;
  std::string audio;
  std::vector<std::string> blocks;
  std::vector<std::string> fields;   // the raw titles read from one piece
  std::optional<double> rate;        // bytes per second, as announced
  std::uint64_t sent = 0;            // audio bytes passed on
  std::string last_title;
  HttpBodyReceiver receiver;
  receiver.on_head = [&](const HttpResponse& response) -> Result<void> {
    if (response.status < 200 || response.status > 299)
      return fail("the station answered " + std::to_string(response.status));
    if (!still_mine()) return fail("a newer connection took the stream over");
    const auto metaint = parse_metaint(response.header("icy-metaint"));
    rate = announced_rate(response);
    reader.emplace(metaint);
    const std::string type = content_type_of(response);
    if (!metaint && (ascii_lowercase(type).find("ogg") != std::string::npos ||
                     ascii_lowercase(type).find("opus") != std::string::npos))
      ogg.emplace();
    std::string answer = "HTTP/1.1 200 OK\r\n";
    if (!type.empty()) answer += "Content-Type: " + type + "\r\n";
    answer += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    answered = true;
    return socket->send_all(answer);
  };
  receiver.on_piece = [&](std::string_view piece) -> Result<void> {
    if (!still_mine()) return fail("a newer connection took the stream over");
    audio.clear();
    blocks.clear();
    fields.clear();
    if (ogg) {
      ogg->feed(piece, fields);
    } else {
      reader->feed(piece, audio, blocks);
      for (const std::string& block : blocks)
        if (auto field = stream_title_field(block)) fields.push_back(std::move(*field));
    }
    const std::string_view out = ogg ? piece : std::string_view(audio);
    // A title's place in the audio: the end of this piece (pieces are small).
    std::optional<double> position;
    if (rate) position = static_cast<double>(sent + out.size()) / *rate;
    for (const std::string& field : fields) {
      std::string title = decode_stream_title(field);
      if (title.empty() || title == last_title) continue;
      last_title = title;
      if (state->sink) {
        StreamSong split = split_stream_title(title);
        state->sink(StreamTitleEvent{url, std::move(title), std::move(split.artist), std::move(split.song), position});
      }
    }
    if (out.empty()) return {};
    sent += out.size();
    return socket->send_all(out);
  };
  (void)http_fetch_streamed(upstream, state->settings.client, receiver);
  if (!answered) (void)socket->send_all(status_answer("502 Bad Gateway"));
  socket->shut_down();
  std::lock_guard lock(state->mutex);
  if (state->connection == socket) state->connection.reset();
}

}  // namespace

HttpClientSettings stream_client_settings() {
  HttpClientSettings settings;
  settings.total_timeout = std::chrono::hours(24 * 365);
  settings.max_body_bytes = std::numeric_limits<size_t>::max() / 4;
  settings.stall_timeout = std::chrono::seconds(20);
  return settings;
}

StreamRelay::StreamRelay(std::shared_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<StreamRelay>> StreamRelay::start(StreamRelaySettings settings, TitleSink sink) {
  auto state = std::make_shared<State>();
  state->settings = std::move(settings);
  state->sink = std::move(sink);
  std::array<unsigned char, kTokenBytes> secret;
  if (auto random = platform::random_bytes(secret); !random) return Error{random.error()};
  state->token = to_hex(secret);
  auto listener = platform::listen_on_loopback();
  if (!listener) return Error{listener.error()};
  state->listener = std::move(listener).value();
  state->host = "127.0.0.1:" + std::to_string(state->listener->port());

  // The listening thread holds the state; it ends when the listener is shut down.
  std::thread([state] {
    for (;;) {
      auto accepted = state->listener->accept();
      if (!accepted) return;
      std::shared_ptr<platform::StreamSocket> socket = std::move(accepted).value();
      std::thread([state, socket] { serve(state, socket); }).detach();
    }
  }).detach();
  return std::unique_ptr<StreamRelay>(new StreamRelay(std::move(state)));
}

StreamRelay::~StreamRelay() {
  state_->listener->shut_down();
  std::lock_guard lock(state_->mutex);
  state_->stream_number++;   // no number handed out can be served any more
  state_->connection_number++;
  if (state_->connection) state_->connection->shut_down();
}

Result<std::string> StreamRelay::relay(std::string_view url) {
  auto address = parse_http_address(url);
  if (!address) return http_error(HttpFailure::Builder, "");
  if (!is_web_scheme(*address) || !is_allowed_scheme(*address, state_->settings.client.schemes))
    return http_error(HttpFailure::Builder, address->url);
  // An address whose text tells it is refused now; a name, at each connection.
  if (const auto kind = host_address_class(address->host); kind && !is_allowed(*kind, state_->settings.client.addresses))
    return http_error(HttpFailure::Send, address->url, kAddressNotPublic);
  std::lock_guard lock(state_->mutex);
  const std::uint64_t number = ++state_->stream_number;
  state_->stream_url = std::string(url);
  state_->connection_number++;
  if (state_->connection) state_->connection->shut_down();
  state_->connection.reset();
  return "http://" + state_->host + "/" + state_->token + "/" + std::to_string(number);
}

}  // namespace tunora
