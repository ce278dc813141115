// Owning wrappers of the user-interface handles the Win32 tray holds: icons, menus, GDI
// objects and windows. Main thread only, like the objects they own.
#pragma once

#include <windows.h>

#include <utility>

namespace tunora::shell::win32 {

template <typename H, auto Destroy>
class UniqueUiHandle {
 public:
  UniqueUiHandle() = default;
  explicit UniqueUiHandle(H h) : h_(h) {}
  ~UniqueUiHandle() { reset(); }
  UniqueUiHandle(UniqueUiHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  UniqueUiHandle& operator=(UniqueUiHandle&& o) noexcept {
    if (this != &o) { reset(); h_ = std::exchange(o.h_, nullptr); }
    return *this;
  }
  UniqueUiHandle(const UniqueUiHandle&) = delete;
  UniqueUiHandle& operator=(const UniqueUiHandle&) = delete;

  H get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset() { if (h_) Destroy(h_); h_ = nullptr; }
  // Gives the handle up to the caller, who destroys it (or hands it to the system for good).
  H release() { return std::exchange(h_, nullptr); }

 private:
  H h_ = nullptr;
};

inline void destroy_gdi_object(HGDIOBJ h) { DeleteObject(h); }

using UniqueIcon = UniqueUiHandle<HICON, DestroyIcon>;
using UniqueMenu = UniqueUiHandle<HMENU, DestroyMenu>;
using UniqueBitmap = UniqueUiHandle<HBITMAP, destroy_gdi_object>;
using UniqueWindow = UniqueUiHandle<HWND, DestroyWindow>;

}  // namespace tunora::shell::win32
