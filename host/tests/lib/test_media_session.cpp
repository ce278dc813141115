// The media session: the page's reports as the desktop's controls see them, and the controls'
// requests as the page and the main window get them, against a fake application.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "config/app_config.h"
#include "fakes/shell_fakes.h"
#include "lib/commands.h"
#include "lib/media_session.h"
#include "shell/bridge_message.h"

namespace tunora {
namespace {

using shell::MediaAction;
using shell::MediaRequest;
using shell::PlaybackStatus;

using fakes::FakeApp;
using fakes::RecordingReply;

// Exercises the media session in both directions without a real desktop. JSON arguments pass
// through decode_now_playing into a report, MediaSession::update turns the report into a playback
// state with a track number, and the command dispatcher publishes that state on the application's
// controls. Requests from the controls enter through handle, or through the spec's on_request, and
// end as entries in FakeApp's log, which the tests compare in order. The dispatcher and the spec
// are given a shared MediaSession, so a test can read a command's effect from the session it
// passed in.
TEST(NowPlayingArgs, DecodesTheReportAndNamesTheFirstBadMember) {
  // The unknown member `extra` is ignored, not reported as an error.
  auto full = decode_now_playing(Json{{"station", "Ledeni Talas"}, {"title", "Prva"},
                                      {"artist", "Ledeni Izvođač"}, {"artUrl", "http://c/x.jpg"},
                                      {"playing", true}, {"volume", 0.25}, {"extra", 1}});
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full.value().station, "Ledeni Talas");
  EXPECT_EQ(full.value().title, "Prva");
  EXPECT_EQ(full.value().artist, "Ledeni Izvođač");
  EXPECT_EQ(full.value().art_url, "http://c/x.jpg");
  EXPECT_TRUE(full.value().playing);
  EXPECT_EQ(full.value().volume, 0.25);

  // Only `playing` is required. A null title counts as absent and becomes empty, and a volume of 7
  // is brought down to the top of the range, 1.0.
  auto bare = decode_now_playing(Json{{"playing", false}, {"title", nullptr}, {"volume", 7}});
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare.value().title, "");
  EXPECT_EQ(bare.value().volume, 1.0);

  const std::string prefix = "invalid args `";
  // When several members are bad the error names one: with station 1 and artist 2 it is station.
  // Values are not converted, so the texts "yes" and "1" do not pass as a boolean and a number.
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {Json::object(), "playing` for command `set_now_playing`: missing required key playing"},
      {Json{{"playing", "yes"}}, "playing` for command `set_now_playing`: expected a boolean, got string"},
      {Json{{"playing", true}, {"title", 5}}, "title` for command `set_now_playing`: expected a text, got number"},
      {Json{{"playing", true}, {"station", 1}, {"artist", 2}}, "station` for command `set_now_playing`: expected a text, got number"},
      {Json{{"playing", true}, {"volume", "1"}}, "volume` for command `set_now_playing`: expected a number, got string"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_now_playing(c.args);
    ASSERT_FALSE(decoded) << c.args.dump();
    EXPECT_EQ(decoded.error(), prefix + c.error);
  }
}

TEST(NowPlayingArgs, WhatReachesTheDesktopIsBounded) {
  // A stream server decides the song's text: a huge one is cut on a character boundary (the
  // two-byte "đ" straddles the limit here), never split inside a character.
  std::string huge(kMaxNowPlayingText - 4, 'a');
  for (int i = 0; i < 300000; ++i) huge += "đ";
  const std::string fits(kMaxNowPlayingText, 'b');
  auto report = decode_now_playing(Json{{"station", huge}, {"title", huge}, {"artist", fits}, {"playing", true}});
  ASSERT_TRUE(report) << report.error();
  for (const std::string& cut : {report.value().station, report.value().title}) {
    EXPECT_LE(cut.size(), kMaxNowPlayingText);
    EXPECT_TRUE(is_valid_utf8(cut));
    // The ellipsis takes 3 bytes, which leaves room for kMaxNowPlayingText - 3 bytes of text. The
    // a's fill all but one of those, the two-byte letter does not fit into the last one, and so
    // the result is one byte shorter than the limit.
    EXPECT_EQ(cut, std::string(kMaxNowPlayingText - 4, 'a') + "…");
  }
  // A text of exactly the limit is kept whole, without an ellipsis.
  EXPECT_EQ(report.value().artist, fits);

  // [art address, what is kept]
  const std::string long_url = "https://c/" + std::string(kMaxArtUrl, 'x') + ".jpg";
  // An address that is too long is dropped, not cut, since a shortened one would point somewhere
  // else. The scheme is matched in any letter case, and a refused address empties only this
  // member: the report itself still decodes.
  for (const auto& [art, kept] : std::vector<std::pair<std::string, std::string>>{
           {"https://c/x.jpg", "https://c/x.jpg"},
           {"HTTP://c/x.jpg", "HTTP://c/x.jpg"},
           {long_url, ""},
           {"file:///home/user/.ssh/id_ed25519", ""},
           {"data:image/png;base64,AAAA", ""},
           {"javascript:alert(1)", ""},
       }) {
    auto decoded = decode_now_playing(Json{{"artUrl", art}, {"playing", true}});
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded.value().art_url, kept) << art.substr(0, 40);
  }
}

TEST(NowPlayingArgs, ALoneSurrogateInTheMessageBecomesAReplacementCharacter) {
  // The page's JSON.stringify escapes a lone surrogate; the message still reaches the command.
  // [title as the page's JSON writes it, title as decoded]
  for (const auto& [written, decoded] : std::vector<std::pair<std::string, std::string>>{
           {R"(Pesma \ud83c)", "Pesma \uFFFD"},
           {R"(\udc00 na po\u010Detku)", "\uFFFD na po\u010Detku"},
           {R"(\ud83c\ud83c\udfb5)", "\uFFFD\U0001F3B5"},
           {R"(par \ud83c\udfb5 ostaje)", "par \U0001F3B5 ostaje"},
           {R"(kraj \ud83c)", "kraj \uFFFD"},
           {R"(kosa crta \\ud83c nije izlaz)", R"(kosa crta \ud83c nije izlaz)"},
       }) {
    const std::string text = R"({"token":"t","name":"set_now_playing","args":{"title":")" + written +
                             R"(","playing":true}})";
    auto message = shell::decode_bridge_message(text);
    ASSERT_TRUE(message) << written << ": " << message.error();
    auto report = decode_now_playing(message.value().args);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report.value().title, decoded) << written;
  }
}

TEST(MediaSession, ANewSongOrStationIsANewTrackButPlayingAndVolumeAreNot) {
  MediaSession session;
  // Zero stands for no report yet; the first report makes it track 1.
  EXPECT_EQ(session.state().track, 0u);
  NowPlayingReport report{"Ledeni Talas", "Prva", "Izvođač", "", false, 0.5};
  EXPECT_EQ(session.update(report).track, 1u);
  EXPECT_EQ(session.state().status, PlaybackStatus::Paused);

  report.playing = true;
  report.volume = 0.9;
  report.art_url = "http://c/x.jpg";
  const auto& playing = session.update(report);
  EXPECT_EQ(playing.track, 1u);
  EXPECT_EQ(playing.status, PlaybackStatus::Playing);
  EXPECT_EQ(playing.volume, 0.9);
  // The desktop has no field for a station, so its name is shown as the album.
  EXPECT_EQ(playing.album, "Ledeni Talas");
  EXPECT_EQ(playing.art_url, "http://c/x.jpg");

  // One member changes at a time, so each step from 2 to 4 can be put down to the title, the
  // artist or the station alone.
  report.title = "Druga";
  EXPECT_EQ(session.update(report).track, 2u);
  report.artist = "Drugi";
  EXPECT_EQ(session.update(report).track, 3u);
  report.station = "Centova Fejk";   // the same song on another station is another track
  EXPECT_EQ(session.update(report).track, 4u);
}

TEST(MediaSession, PublishesEachReportOnTheControlsWhenThereAreAny) {
  auto media = std::make_shared<MediaSession>();
  auto dispatch = command_dispatcher(make_app_config(), media);
  FakeApp app;
  // Runs the command as the page would and returns what the reply recorded: "ok" with the JSON
  // result, or "err" with the text.
  const auto call = [&](Json args) {
    auto reply = std::make_shared<RecordingReply>();
    shell::Invocation invocation{"set_now_playing", std::move(args), "main", reply};
    // True means the command was recognised, not that it succeeded: a bad report is also claimed
    // here and answered with an error.
    EXPECT_TRUE(dispatch(app, invocation));
    return reply->answer();
  };

  EXPECT_EQ(call(Json{{"station", "S"}, {"title", "T"}, {"playing", true}}), "ok null");
  ASSERT_EQ(app.controls.published.size(), 1u);
  EXPECT_EQ(app.controls.published[0].title, "T");
  EXPECT_EQ(app.controls.published[0].status, PlaybackStatus::Playing);

  // A bad report changes nothing and reaches the page as the error text.
  EXPECT_EQ(call(Json{{"title", "U"}}),
            "err invalid args `playing` for command `set_now_playing`: missing required key playing");
  // Decoding fails before the session is touched, so neither the published list nor the stored
  // title moves.
  EXPECT_EQ(app.controls.published.size(), 1u);
  EXPECT_EQ(media->state().title, "T");

  // Without controls the command still succeeds and the session still takes the report; only the
  // publishing is left out.
  app.has_controls = false;
  EXPECT_EQ(call(Json{{"title", "U"}, {"playing", false}}), "ok null");
  EXPECT_EQ(media->state().title, "U");

  // Other names reach the product's other commands: an unknown one stays unanswered here.
  auto reply = std::make_shared<RecordingReply>();
  // The name has to match in full. One that merely begins with set_now_playing is not taken, and
  // dispatch returns false.
  shell::Invocation other{"set_now_playing_soon", Json::object(), "main", reply};
  EXPECT_FALSE(dispatch(app, other));
}

TEST(MediaSession, SendsRequestsToThePageAndActsOnRaiseAndQuit) {
  MediaSession session;
  FakeApp app;
  // Only SetVolume carries a value, and the 3 must reach the page as 1.0.
  const MediaRequest requests[] = {
      {MediaAction::Play}, {MediaAction::Pause}, {MediaAction::PlayPause}, {MediaAction::Stop},
      {MediaAction::Next}, {MediaAction::Previous}, {MediaAction::SetVolume, 0.25},
      {MediaAction::SetVolume, 3}, {MediaAction::Raise}, {MediaAction::Quit},
  };
  for (const auto& request : requests) session.handle(app, request);
  // Raise is three window calls in this order, and neither Raise nor Quit sends anything to the
  // page.
  EXPECT_EQ(app.log, (std::vector<std::string>{
                         R"(page media {"action":"play"})",
                         R"(page media {"action":"pause"})",
                         R"(page media {"action":"playPause"})",
                         R"(page media {"action":"stop"})",
                         R"(page media {"action":"next"})",
                         R"(page media {"action":"previous"})",
                         R"(page media {"action":"volume","volume":0.25})",
                         R"(page media {"action":"volume","volume":1.0})",
                         "show", "unminimize", "focus",
                         "exit 0",
                     }));

  // Without the main window the requests go nowhere.
  app.log.clear();
  app.has_main_window = false;
  session.handle(app, {MediaAction::Next});
  session.handle(app, {MediaAction::Raise});
  EXPECT_TRUE(app.log.empty());
}

TEST(MediaSession, AppearsAsTheProgramAmongThePlayers) {
  auto media = std::make_shared<MediaSession>();
  auto spec = media_controls_spec(make_app_config(), media);
  EXPECT_EQ(spec.player_name, "tunora");
  EXPECT_EQ(spec.identity, "Tunora");
  EXPECT_EQ(spec.desktop_entry, "com.velmark.tunora");
  // The names are the configuration's, whatever it holds.
  shell::AppConfig other;
  other.product_name = "Wave Fold";
  other.identifier = "org.example.wavefold";
  auto renamed = media_controls_spec(other, media);
  EXPECT_EQ(renamed.identity, "Wave Fold");
  EXPECT_EQ(renamed.desktop_entry, "org.example.wavefold");
  FakeApp app;
  // The callback must lead to the session's handle, so the log shows the same entry as a direct
  // call would.
  spec.on_request(app, {MediaAction::Next});
  EXPECT_EQ(app.log, std::vector<std::string>{R"(page media {"action":"next"})"});
}

}  // namespace
}  // namespace tunora
