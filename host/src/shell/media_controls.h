// The desktop's media controls (media keys, the sound menu, a panel's player widget) as the shell
// offers them: product code publishes what plays, and the controls hand the user's requests back.
// A backend that has no such controls, or whose desktop offers none (no session bus), simply
// shows nothing and asks nothing. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tunora::shell {

class App;

enum class PlaybackStatus { Stopped, Playing, Paused };

// What the controls show.
struct MediaState {
  PlaybackStatus status = PlaybackStatus::Stopped;
  // Names the current track; a new number whenever the song or the station changes. 0 while
  // nothing is known.
  std::uint64_t track = 0;
  std::string title;
  std::string artist;
  std::string album;       // the station
  std::string art_url;     // empty when there is no picture
  double volume = 1.0;     // 0..1

  bool operator==(const MediaState&) const = default;
};

enum class MediaAction { Play, Pause, PlayPause, Stop, Next, Previous, SetVolume, Raise, Quit };

// One request of the user through the controls.
struct MediaRequest {
  MediaAction action = MediaAction::PlayPause;
  double volume = 0;       // SetVolume only: the wanted volume, clamped to 0..1
};

// How the program appears among the desktop's players, and who answers its requests.
struct MediaControlsSpec {
  std::string player_name;     // a short name unique among players, e.g. "tunora"
  std::string identity;        // the name shown to the user
  std::string desktop_entry;   // the desktop entry's name without ".desktop"
  std::function<void(App&, const MediaRequest&)> on_request;
};

// The backend's controls, as App::media_controls() hands them out.
class MediaControls {
 public:
  virtual ~MediaControls() = default;
  // Replaces what the controls show; the desktop hears only what changed.
  virtual void publish(const MediaState& state) = 0;
};

}  // namespace tunora::shell
