// The media session: what the page reports as playing, turned into what the desktop's media
// controls show, and the controls' requests turned into events for the page (or, for raising the
// window and quitting, acted on here). Free of any toolkit. Main thread only.
//
// The page reports with the host command `set_now_playing`, arguments
//   {station, title, artist, artUrl: text (each optional; null or absent is empty),
//    playing: boolean (required), volume: number 0..1 (optional, clamped; 1 when absent)}
// and hears the requests as the page event "media" with the payload {action} where action is one
// of "play", "pause", "playPause", "stop", "next", "previous", or {action: "volume", volume}.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "base/json.h"
#include "shell/config.h"
#include "shell/shell.h"

namespace tunora {

inline constexpr std::string_view kMediaEvent = "media";

struct NowPlayingReport {
  std::string station;
  std::string title;
  std::string artist;
  std::string art_url;
  bool playing = false;
  double volume = 1.0;
};

// What reaches the desktop is bounded, whatever a stream's server sends as its song: a station,
// title or artist longer than kMaxNowPlayingText bytes is cut at a character boundary and ends
// in "…"; an art address longer than kMaxArtUrl bytes, or not http(s), is dropped.
inline constexpr std::size_t kMaxNowPlayingText = 1024;
inline constexpr std::size_t kMaxArtUrl = 4096;

// Stops at the first bad member with "invalid args `NAME` for command `set_now_playing`: REASON".
Result<NowPlayingReport> decode_now_playing(const Json& args);

// The payload of the page event a request becomes; nothing for Raise and Quit.
std::optional<Json> page_event_for(const shell::MediaRequest& request);

class MediaSession {
 public:
  // Folds a report into the state. The track number moves on whenever the station, the title or
  // the artist differ from the last report's, so the desktop sees a new song as a new track.
  const shell::MediaState& update(const NowPlayingReport& report);
  const shell::MediaState& state() const { return state_; }

  // The `set_now_playing` command: decodes the arguments, folds them in and publishes the state
  // on the application's media controls, when it has any.
  Result<void> report(shell::App& app, const Json& args);

  // A request of the desktop's controls: Raise brings the main window to the front, Quit ends
  // the program, the others go to the main window's page (dropped when it cannot be reached).
  void handle(shell::App& app, const shell::MediaRequest& request);

 private:
  shell::MediaState state_;
  bool reported_ = false;
};

// How the program configured by `config` appears among the desktop's players (its product name
// and, as its desktop entry, its identifier), answered by `session`.
shell::MediaControlsSpec media_controls_spec(const shell::AppConfig& config,
                                             std::shared_ptr<MediaSession> session);

}  // namespace tunora
