/*
 * Puts the player on the session bus as an MPRIS media player, so a desktop can show its state and
 * send it commands. The constructor starts an asynchronous connection; on_connected then exports
 * both interfaces and requests a bus name. State flows one way, from publish() into state_, which
 * answers property reads and feeds change signals. Commands flow the other way, through request()
 * to the spec's on_request, and leave state_ alone until the next publish().
 */
#include "shell/gtk/mpris_gtk.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace tunora::shell::gtk {
namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
// Serves as an interface name and also as the prefix of the bus name that on_connected and
// on_name_lost put together.
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// The two interfaces as the bus describes them. Optional members left out: the track list,
// playlists, full screen, loop status and shuffle.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)xml";

// A value outside the enumerators also ends up as "Stopped".
const char* status_name(PlaybackStatus status) {
  switch (status) {
    case PlaybackStatus::Playing: return "Playing";
    case PlaybackStatus::Paused: return "Paused";
    case PlaybackStatus::Stopped: break;
  }
  return "Stopped";
}

// Track ids live under the player's own path: paths under /org/mpris are the interface's own.
std::string track_path(std::string_view player_name, std::uint64_t track) {
  // Track 0 stands for no track and gets the path MPRIS reserves for that.
  if (track == 0) return kNoTrack;
  std::string element;
  // An object path element may hold only ASCII letters, digits and underscores, so each other byte
  // becomes an underscore: player "my-radio" with track 7 gives "/my_radio/track/7".
  for (char c : player_name)
    element += g_ascii_isalnum(c) ? c : '_';
  // An empty element would put two slashes in a row, which is not a valid object path.
  if (element.empty()) element = "player";
  return "/" + element + "/track/" + std::to_string(track);
}

// The array type is fixed up front, so an empty list still yields a valid "as" value. The result
// is a floating reference, which the builder or GDBus call that receives it takes over.
GVariant* string_list(std::initializer_list<const char*> items) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const char* item : items) g_variant_builder_add(&builder, "s", item);
  return g_variant_builder_end(&builder);
}

}  // namespace

// Returns before the bus is reached. If the interface description fails to parse or the connection
// fails, connection_ stays empty and publish() merely stores the state.
MprisPlayer::MprisPlayer(App& app, MediaControlsSpec spec)
    : app_(app), spec_(std::move(spec)), cancel_(g_cancellable_new()) {
  GError* error = nullptr;
  introspection_ = NodeInfoPtr(g_dbus_node_info_new_for_xml(kIntrospection, &error));
  GErrorPtr failed(error);
  if (!introspection_) {
    std::fprintf(stderr, "media controls unavailable: %s\n", failed->message);
    return;
  }
  g_bus_get(G_BUS_TYPE_SESSION, cancel_.get(), on_connected, this);
}

// Cancelling makes a pending g_bus_get finish with G_IO_ERROR_CANCELLED, the one result
// on_connected checks for before it uses its pointer to the player.
MprisPlayer::~MprisPlayer() { g_cancellable_cancel(cancel_.get()); }

void MprisPlayer::on_connected(GObject*, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> connection(g_bus_get_finish(result, &error));
  GErrorPtr failed(error);
  // A cancelled connection belongs to a player that is gone: `self` is not to be touched.
  if (failed && g_error_matches(failed.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  if (!connection) {
    std::fprintf(stderr, "media controls unavailable: %s\n", failed->message);
    std::fflush(stderr);
    return;
  }
  auto* player = static_cast<MprisPlayer*>(self);
  // The shared connection ends the process when the bus goes away by default; the program
  // outlives its desktop's bus (the controls just vanish).
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  // The objects are exported before the name is requested, so a client that sees the name appear
  // finds them ready to answer.
  if (auto exported = player->export_objects(connection.get()); !exported) {
    std::fprintf(stderr, "media controls unavailable: %s\n", exported.error().c_str());
    std::fflush(stderr);
    return;
  }
  // Stored only after a successful export, and before request_name, which uses it. From here on
  // publish() also sends change signals.
  player->connection_ = std::move(connection);
  player->request_name(std::string(kRootInterface) + "." + player->spec_.player_name);
}

Result<void> MprisPlayer::export_objects(GDBusConnection* connection) {
  static const GDBusInterfaceVTable vtable = {on_method, on_get, on_set, {}};
  // Both interfaces share one path, one set of handlers and this player as user data; on_method
  // and on_get tell them apart by the interface name they are passed.
  for (auto [object, name] : {std::pair{&root_, kRootInterface}, std::pair{&player_, kPlayerInterface}}) {
    GError* error = nullptr;
    const guint id = g_dbus_connection_register_object(
        connection, kObjectPath, g_dbus_node_info_lookup_interface(introspection_.get(), name),
        &vtable, this, nullptr, &error);
    GErrorPtr failed(error);
    // An id of 0 means failure. root_ is reset so that a failure on the second interface does not
    // leave the first one exported alone.
    if (!id) {
      root_.reset();
      return fail(failed->message);
    }
    *object = BusObject(connection, id);
  }
  return {};
}

void MprisPlayer::request_name(const std::string& name) {
  // Without queueing, a name that is already taken is reported through on_name_lost at once
  // instead of being waited for. The second attempt is kept in instance_name_, so it does not
  // replace the first owner while that owner's callback is still running.
  BusName requested(g_bus_own_name_on_connection(connection_.get(), name.c_str(),
                                                 G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr,
                                                 on_name_lost, this, nullptr));
  (tried_instance_name_ ? instance_name_ : name_) = std::move(requested);
}

void MprisPlayer::on_name_lost(GDBusConnection* connection, const char* name, gpointer self) {
  auto* player = static_cast<MprisPlayer*>(self);
  // Checked first, because on a closed connection a second name could not be requested either.
  if (!connection || g_dbus_connection_is_closed(connection)) {
    std::fprintf(stderr, "media controls unavailable: the session bus closed\n");
    std::fflush(stderr);
    return;
  }
  if (player->tried_instance_name_) {
    std::fprintf(stderr, "media controls unavailable: the bus name %s is taken\n", name);
    std::fflush(stderr);
    return;
  }
  // Another copy of the program holds the plain name: this one takes a name of its own.
  player->tried_instance_name_ = true;
  // With player name "radio" and process id 4321 this asks for
  // "org.mpris.MediaPlayer2.radio.instance4321". The word before the number is needed because an
  // element of such a bus name may not start with a digit. The flag is already set, so losing this
  // name too ends the attempts.
  player->request_name(std::string(kRootInterface) + "." + player->spec_.player_name +
                       ".instance" + std::to_string(getpid()));
}

void MprisPlayer::publish(const MediaState& state) {
  // Compares with the stored, clamped state. A report of volume 1.5 against a stored 1.0 gets past
  // this line, is clamped to 1.0 below, and announce() then finds nothing to send.
  if (state == state_) return;
  const MediaState before = std::exchange(state_, state);
  state_.volume = std::clamp(state_.volume, 0.0, 1.0);
  // Before the connection is up there is no one to tell; later property reads answer from state_
  // anyway.
  if (connection_) announce(before);
}

// Builds the whole map anew on each call. The track id is always present, while empty texts are
// left out rather than sent as empty strings. The artist goes out as a list of one, since
// xesam:artist is a string array.
GVariant* MprisPlayer::metadata() const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "mpris:trackid",
                        g_variant_new_object_path(track_path(spec_.player_name, state_.track).c_str()));
  if (!state_.title.empty())
    g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(state_.title.c_str()));
  if (!state_.artist.empty())
    g_variant_builder_add(&builder, "{sv}", "xesam:artist", string_list({state_.artist.c_str()}));
  if (!state_.album.empty())
    g_variant_builder_add(&builder, "{sv}", "xesam:album", g_variant_new_string(state_.album.c_str()));
  if (!state_.art_url.empty())
    g_variant_builder_add(&builder, "{sv}", "mpris:artUrl", g_variant_new_string(state_.art_url.c_str()));
  return g_variant_builder_end(&builder);
}

// Returns a floating value, or null for an unknown name, which on_get turns into a D-Bus error.
GVariant* MprisPlayer::root_property(std::string_view name) const {
  if (name == "CanQuit" || name == "CanRaise") return g_variant_new_boolean(TRUE);
  if (name == "HasTrackList") return g_variant_new_boolean(FALSE);
  if (name == "Identity") return g_variant_new_string(spec_.identity.c_str());
  if (name == "DesktopEntry") return g_variant_new_string(spec_.desktop_entry.c_str());
  if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return string_list({});
  return nullptr;
}

// Serves both on_get and announce(), so a change signal carries the same value a read would
// return.
GVariant* MprisPlayer::player_property(std::string_view name) const {
  if (name == "PlaybackStatus") return g_variant_new_string(status_name(state_.status));
  if (name == "Metadata") return metadata();
  if (name == "Volume") return g_variant_new_double(state_.volume);
  if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate") return g_variant_new_double(1.0);
  if (name == "Position") return g_variant_new_int64(0);   // a live stream has no position
  if (name == "CanSeek") return g_variant_new_boolean(FALSE);
  if (name == "CanGoNext" || name == "CanGoPrevious" || name == "CanPlay" || name == "CanPause" ||
      name == "CanControl")
    return g_variant_new_boolean(TRUE);
  return nullptr;
}

// Tells the bus which of the player's properties the new state changed.
void MprisPlayer::announce(const MediaState& before) {
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  bool any = false;
  const auto add = [&](const char* name) {
    g_variant_builder_add(&changed, "{sv}", name, player_property(name));
    any = true;
  };
  if (before.status != state_.status) add("PlaybackStatus");
  // Metadata is a single property, so a change in any one of these fields sends the complete map
  // again.
  if (before.track != state_.track || before.title != state_.title ||
      before.artist != state_.artist || before.album != state_.album ||
      before.art_url != state_.art_url)
    add("Metadata");
  if (before.volume != state_.volume) add("Volume");
  if (!any) {
    // A builder that is never ended still owns memory and has to be cleared by hand.
    g_variant_builder_clear(&changed);
    return;
  }
  // No destination means a broadcast. Going from Playing to Paused on the same track sends a map
  // with PlaybackStatus alone. g_variant_new consumes the builder, and the null stands for an
  // empty list of invalidated properties.
  g_dbus_connection_emit_signal(connection_.get(), nullptr, kObjectPath,
                                "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr),
                                nullptr);
}

void MprisPlayer::request(MediaAction action, double volume) {
  if (spec_.on_request) spec_.on_request(app_, MediaRequest{action, volume});
}

void MprisPlayer::on_method(GDBusConnection*, const char*, const char*, const char* interface,
                            const char* method, GVariant*, GDBusMethodInvocation* invocation,
                            gpointer self) {
  auto* player = static_cast<MprisPlayer*>(self);
  const std::string_view name = method;
  // GDBus itself refuses methods that are not in the introspection data, so this stays empty past
  // the branches below only for Seek and SetPosition, which get an empty answer and no request.
  std::optional<MediaAction> action;
  if (std::string_view(interface) == kRootInterface) {
    if (name == "Raise") action = MediaAction::Raise;
    else if (name == "Quit") action = MediaAction::Quit;
  } else if (name == "Play") action = MediaAction::Play;
  else if (name == "Pause") action = MediaAction::Pause;
  else if (name == "PlayPause") action = MediaAction::PlayPause;
  else if (name == "Stop") action = MediaAction::Stop;
  else if (name == "Next") action = MediaAction::Next;
  else if (name == "Previous") action = MediaAction::Previous;
  else if (name == "OpenUri")
    return g_dbus_method_invocation_return_error_literal(
        invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED, "the player opens no addresses");
  // Seek and SetPosition do nothing on a live stream (CanSeek is false).
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // The answer goes first: Quit ends the program.
  if (action) player->request(*action);
}

GVariant* MprisPlayer::on_get(GDBusConnection*, const char*, const char*, const char* interface,
                              const char* property, GError** error, gpointer self) {
  auto* player = static_cast<MprisPlayer*>(self);
  // GDBus takes over the returned value. When it is null the error must be set, as GDBus builds
  // its reply from one or the other.
  GVariant* value = std::string_view(interface) == kRootInterface ? player->root_property(property)
                                                                  : player->player_property(property);
  if (!value)
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return value;
}

gboolean MprisPlayer::on_set(GDBusConnection*, const char*, const char*, const char*,
                             const char* property, GVariant* value, GError** error, gpointer self) {
  auto* player = static_cast<MprisPlayer*>(self);
  const std::string_view name = property;
  // The page answers a new volume with a report of it; the player's state follows from that.
  // The bus has checked the type already; a NaN or an infinity is no level at all.
  if (name == "Volume" && g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
    const double volume = g_variant_get_double(value);
    // Tested before the clamp, which would let a NaN through, as its comparisons are all false,
    // and would turn an infinity into 0 or 1.
    if (!std::isfinite(volume)) {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                  "the volume is not a finite number");
      return FALSE;
    }
    // A level outside the range is brought to its nearest end instead of being refused: 1.7 is
    // requested as 1.0 and -0.2 as 0.0. TRUE then tells the caller that the request was accepted,
    // while state_ still holds the old volume.
    player->request(MediaAction::SetVolume, std::clamp(volume, 0.0, 1.0));
    return TRUE;
  }
  // The rate stays 1: a live stream plays at its own pace.
  if (name == "Rate") return TRUE;
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s cannot be set", property);
  return FALSE;
}

}  // namespace tunora::shell::gtk
