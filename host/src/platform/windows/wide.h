// UTF-8 <-> UTF-16 conversion and owning wrappers of Win32 handles for the Windows platform
// layer. Internal to the Windows-only code (platform/windows, shell/windows):
// portable product code sees only UTF-8 texts.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tunora::platform::win {

// Converts UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring widen(std::string_view utf8);
// Converts UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

// Owns a kernel handle (file, thread, process) and closes it once.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) { reset(); h_ = o.release(); }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  HANDLE release() { HANDLE h = h_; h_ = nullptr; return h; }
  void reset() { if (h_) CloseHandle(h_); h_ = nullptr; }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace tunora::platform::win
