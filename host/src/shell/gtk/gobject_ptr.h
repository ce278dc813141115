// Move-only owners of GLib/GObject references. Main thread unless the object is thread-safe.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace tunora::shell::gtk {

template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over one reference (a "full" transfer).
  explicit GObjectPtr(T* object) : object_(object) {}
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() { reset(); }

  void reset() {
    if (object_) g_object_unref(std::exchange(object_, nullptr));
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// Adds a reference to an object owned elsewhere ("none" transfer).
template <typename T>
GObjectPtr<T> retain(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

}  // namespace tunora::shell::gtk

namespace tunora::shell::gtk {

// Calls a GLib-style free or unref function; the deleter of GOwned.
template <auto Free>
struct GFree {
  template <typename T>
  void operator()(T* handle) const { Free(handle); }
};

// Owner of one handle that is not a GObject (boxed types, GError, GBytes, strings), released
// with `Free`. Same thread rules as the handle itself.
template <typename T, auto Free>
using GOwned = std::unique_ptr<T, GFree<Free>>;

using GErrorPtr = GOwned<GError, g_error_free>;
using GBytesPtr = GOwned<GBytes, g_bytes_unref>;
using GCharPtr = GOwned<char, g_free>;

}  // namespace tunora::shell::gtk

namespace tunora::shell::gtk {

// Owner of one source of the main loop by its id (a timeout, say): the source is removed when the
// owner goes, unless its callback ended it first and said so with ended(). Main thread.
class SourceId {
 public:
  SourceId() = default;
  explicit SourceId(guint id) : id_(id) {}
  SourceId(SourceId&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  SourceId& operator=(SourceId&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  SourceId(const SourceId&) = delete;
  SourceId& operator=(const SourceId&) = delete;
  ~SourceId() { reset(); }

  void reset() {
    if (id_) g_source_remove(std::exchange(id_, 0));
  }
  // The callback returns G_SOURCE_REMOVE: the loop removes the source, not this owner.
  void ended() { id_ = 0; }

 private:
  guint id_ = 0;
};

}  // namespace tunora::shell::gtk
