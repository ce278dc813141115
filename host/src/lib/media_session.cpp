/*
 * Carries playback state from the page to the desktop and control requests back. A report is
 * decoded and bounded in full before it is folded into the session's single state, which is then
 * published if the application has media controls. In the other direction a request either acts on
 * the application directly or becomes a JSON event for the main window. The controls' callback
 * shares ownership of the session, so both directions work on the same object.
 */
#include "lib/media_session.h"

#include <algorithm>

#include "base/text.h"
#include "lib/main_window.h"

namespace tunora {
namespace {

using shell::MediaAction;

Error arg_error(std::string_view name, std::string_view reason) {
  return fail("invalid args `" + std::string(name) + "` for command `set_now_playing`: " +
              std::string(reason));
}

// `text` (valid UTF-8) cut to at most `max` bytes at a character boundary, ending in "…" when cut.
std::string cut_text(std::string text, std::size_t max) {
  static constexpr std::string_view kEllipsis = "\u2026";
  if (text.size() <= max) return text;
  // Room is left for the three bytes of the ellipsis, so `max` must be at least 3. With 1024 the
  // cut starts at 1021; if a four-byte character begins at 1019, byte 1021 is a continuation byte,
  // the loop steps back to 1019 and the result has 1022 bytes.
  std::size_t end = max - kEllipsis.size();
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text.append(kEllipsis);
}

bool is_web_address(std::string_view url) {
  return ascii_istarts_with(url, "http://") || ascii_istarts_with(url, "https://");
}

}  // namespace

Result<NowPlayingReport> decode_now_playing(const Json& args) {
  NowPlayingReport report;
  // Gives null for a missing member and for a JSON null alike, so the checks below treat both as
  // absent.
  const auto present = [&](const char* name) -> const Json* {
    auto it = args.find(name);
    return it == args.end() || it->is_null() ? nullptr : &*it;
  };
  for (auto [name, field] : {std::pair{"station", &report.station}, std::pair{"title", &report.title},
                             std::pair{"artist", &report.artist}, std::pair{"artUrl", &report.art_url}}) {
    const Json* value = present(name);
    if (!value) continue;
    if (!value->is_string())
      return arg_error(name, std::string("expected a text, got ") + value->type_name());
    *field = value->get<std::string>();
  }
  for (std::string* text : {&report.station, &report.title, &report.artist})
    *text = cut_text(std::move(*text), kMaxNowPlayingText);
  // An unsuitable address only empties the field; the rest of the report still counts.
  if (report.art_url.size() > kMaxArtUrl || !is_web_address(report.art_url)) report.art_url.clear();
  const Json* playing = present("playing");
  if (!playing) return arg_error("playing", "missing required key playing");
  if (!playing->is_boolean())
    return arg_error("playing", std::string("expected a boolean, got ") + playing->type_name());
  report.playing = playing->get<bool>();
  if (const Json* volume = present("volume")) {
    if (!volume->is_number())
      return arg_error("volume", std::string("expected a number, got ") + volume->type_name());
    report.volume = std::clamp(volume->get<double>(), 0.0, 1.0);
  }
  return report;
}

std::optional<Json> page_event_for(const shell::MediaRequest& request) {
  const auto action = [](const char* name) { return Json{{"action", name}}; };
  switch (request.action) {
    case MediaAction::Play: return action("play");
    case MediaAction::Pause: return action("pause");
    case MediaAction::PlayPause: return action("playPause");
    case MediaAction::Stop: return action("stop");
    case MediaAction::Next: return action("next");
    case MediaAction::Previous: return action("previous");
    case MediaAction::SetVolume:
      return Json{{"action", "volume"}, {"volume", std::clamp(request.volume, 0.0, 1.0)}};
    // These two concern the application itself, so they leave the switch and give no payload.
    case MediaAction::Raise:
    case MediaAction::Quit: break;
  }
  return std::nullopt;
}

const shell::MediaState& MediaSession::update(const NowPlayingReport& report) {
  // The flag makes the first report a new track even when its three texts are empty and so equal
  // the initial state. A change of playing, volume or art address alone keeps the track number.
  const bool same_track = reported_ && report.station == state_.album &&
                          report.title == state_.title && report.artist == state_.artist;
  if (!same_track) ++state_.track;
  reported_ = true;
  state_.album = report.station;
  state_.title = report.title;
  state_.artist = report.artist;
  state_.art_url = report.art_url;
  state_.status = report.playing ? shell::PlaybackStatus::Playing : shell::PlaybackStatus::Paused;
  state_.volume = report.volume;
  return state_;
}

Result<void> MediaSession::report(shell::App& app, const Json& args) {
  auto report = decode_now_playing(args);
  // Returning before the update leaves the last good state in place when the arguments are bad.
  if (!report) return Error{report.error()};
  update(report.value());
  if (shell::MediaControls* controls = app.media_controls()) controls->publish(state_);
  return {};
}

void MediaSession::handle(shell::App& app, const shell::MediaRequest& request) {
  if (request.action == MediaAction::Raise) return bring_to_front(app);
  if (request.action == MediaAction::Quit) return app.exit(0);
  const auto event = page_event_for(request);
  shell::Window* window = app.window(kMainWindow);
  if (event && window) (void)window->send_to_page(kMediaEvent, *event);
}

shell::MediaControlsSpec media_controls_spec(const shell::AppConfig& config,
                                             std::shared_ptr<MediaSession> session) {
  // The callback holds its own shared pointer, which keeps the session alive for as long as the
  // callback exists.
  return shell::MediaControlsSpec{
      "tunora", config.product_name, config.identifier,
      [session = std::move(session)](shell::App& app, const shell::MediaRequest& request) {
        session->handle(app, request);
      }};
}

}  // namespace tunora
