// The host command `relay_stream` and the page event "streamTitle": how the page plays a station
// through the local stream relay (lib/stream_relay.h) and hears the stream's own titles.
//
// `relay_stream` takes {url: text}, the station's stream address, and answers {url: text}, the
// relay's address for the page's audio element; the relay serves that stream alone from then on.
// It starts the relay at its first call; where the relay cannot start (its loopback server cannot
// listen) it answers the station's address itself. Main thread.
//
// Each new title of the stream being played reaches the main window's page as the event
// "streamTitle" with {stream, title, artist, song, position: number or null} (see
// StreamTitleEvent).
#pragma once

#include <string_view>

#include "lib/commands.h"
#include "lib/stream_relay.h"

namespace tunora {

inline constexpr std::string_view kStreamTitleEvent = "streamTitle";

Json to_json(const StreamTitleEvent& event);

// The command for the program configured by `config` (its user agent goes to the stations).
Command relay_stream_command(const shell::AppConfig& config);

}  // namespace tunora
