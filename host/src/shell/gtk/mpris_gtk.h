// The desktop's media controls on Linux: a player on the session bus under the media-player
// interfaces every desktop's controls read (org.mpris.MediaPlayer2 and its .Player, object
// /org/mpris/MediaPlayer2), served with GDBus. Main thread only: the bus's calls arrive through
// the main loop.
//
// The player connects to the session bus when it is made, without waiting; where there is no
// session bus it says so once on standard error and publishes nothing, and the program runs on
// without media controls. Its bus name is org.mpris.MediaPlayer2.NAME, or NAME.instancePID when
// another running copy holds that one. Calls of the bus become requests to the registered handler;
// the state published last answers the bus's questions, and each change is announced.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>

#include "shell/gtk/gobject_ptr.h"
#include "shell/shell.h"

namespace tunora::shell::gtk {

using NodeInfoPtr = GOwned<GDBusNodeInfo, g_dbus_node_info_unref>;

// One object interface exported on a connection, unexported when this is dropped.
class BusObject {
 public:
  BusObject() = default;
  BusObject(GDBusConnection* connection, guint id) : connection_(retain(connection)), id_(id) {}
  BusObject(BusObject&& other) noexcept
      : connection_(std::move(other.connection_)), id_(std::exchange(other.id_, 0)) {}
  BusObject& operator=(BusObject&& other) noexcept {
    if (this != &other) {
      reset();
      connection_ = std::move(other.connection_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~BusObject() { reset(); }
  void reset() {
    if (id_) g_dbus_connection_unregister_object(connection_.get(), std::exchange(id_, 0));
    connection_.reset();
  }
  explicit operator bool() const { return id_ != 0; }

 private:
  GObjectPtr<GDBusConnection> connection_;
  guint id_ = 0;
};

// One request for a bus name, given up when this is dropped.
class BusName {
 public:
  BusName() = default;
  explicit BusName(guint id) : id_(id) {}
  BusName(BusName&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  BusName& operator=(BusName&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~BusName() { reset(); }
  void reset() {
    if (id_) g_bus_unown_name(std::exchange(id_, 0));
  }

 private:
  guint id_ = 0;
};

class MprisPlayer final : public MediaControls {
 public:
  // Starts connecting; `app` outlives the player.
  MprisPlayer(App& app, MediaControlsSpec spec);
  ~MprisPlayer() override;
  MprisPlayer(const MprisPlayer&) = delete;
  MprisPlayer& operator=(const MprisPlayer&) = delete;

  void publish(const MediaState& state) override;

 private:
  static void on_connected(GObject* source, GAsyncResult* result, gpointer self);
  static void on_method(GDBusConnection* connection, const char* sender, const char* path,
                        const char* interface, const char* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get(GDBusConnection* connection, const char* sender, const char* path,
                          const char* interface, const char* property, GError** error,
                          gpointer self);
  static gboolean on_set(GDBusConnection* connection, const char* sender, const char* path,
                         const char* interface, const char* property, GVariant* value,
                         GError** error, gpointer self);
  static void on_name_lost(GDBusConnection* connection, const char* name, gpointer self);

  Result<void> export_objects(GDBusConnection* connection);
  void request_name(const std::string& name);
  GVariant* root_property(std::string_view name) const;
  GVariant* player_property(std::string_view name) const;
  GVariant* metadata() const;
  void announce(const MediaState& before);
  void request(MediaAction action, double volume = 0);

  App& app_;
  MediaControlsSpec spec_;
  MediaState state_;
  bool tried_instance_name_ = false;
  GObjectPtr<GCancellable> cancel_;
  NodeInfoPtr introspection_;
  GObjectPtr<GDBusConnection> connection_;
  BusObject root_;
  BusObject player_;
  BusName name_;
  BusName instance_name_;   // asked for when name_ was taken
};

}  // namespace tunora::shell::gtk
