// COM for the WebView2 backend without WRL: an owning interface pointer, HRESULTs turned into
// the error texts the rest of the program uses, and one template for the completion and event
// handlers the web view calls back. Main thread only, like the web view's objects.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "base/result.h"

namespace tunora::shell::win32 {

// The system's text of `hr` and the code itself: "The system cannot find the file specified.
// (HRESULT 0x80070002)".
std::string hresult_text(HRESULT hr);

// Owns one reference of an interface pointer.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(std::nullptr_t) {}
  // Takes a new reference of `p`.
  static ComRef retain(T* p) {
    if (p) p->AddRef();
    return ComRef(p);
  }
  ~ComRef() { reset(); }
  ComRef(const ComRef& o) : p_(o.p_) { if (p_) p_->AddRef(); }
  ComRef& operator=(const ComRef& o) {
    if (this != &o) { ComRef copy(o); std::swap(p_, copy.p_); }
    return *this;
  }
  ComRef(ComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComRef& operator=(ComRef&& o) noexcept {
    if (this != &o) { reset(); p_ = std::exchange(o.p_, nullptr); }
    return *this;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out parameter: drops what is held and answers the slot to fill.
  T** put() { reset(); return &p_; }
  void reset() { if (p_) std::exchange(p_, nullptr)->Release(); }

  // The interface `iid` of the same object (the SDK defines its IIDs as constants; mingw has no
  // __uuidof for them), or nothing when the object does not have it.
  template <typename U>
  ComRef<U> query(const IID& iid) const {
    ComRef<U> other;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  explicit ComRef(T* p) : p_(p) {}
  T* p_ = nullptr;
};

// A COM object that forwards Invoke to a function: the shape of every WebView2 completion
// handler and event handler (`Interface` has IUnknown and one method, Invoke(Args...)). Made with
// one reference held by the returned ComRef; the web view takes its own when the handler is
// registered. The reference count is atomic: the web view may release from another thread.
template <typename Interface, typename... Args>
class Handler final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;

  static ComRef<Interface> make(const IID& iid, Function function) {
    auto* handler = new Handler(iid, std::move(function));
    ComRef<Interface> ref = ComRef<Interface>::retain(handler);
    handler->Release();
    return ref;
  }

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, iid_) || IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

 private:
  Handler(const IID& iid, Function function) : iid_(iid), function_(std::move(function)) {}
  ~Handler() = default;

  IID iid_;
  Function function_;
  std::atomic<ULONG> count_{1};
};

// The WebView2 out-text convention: a string the callee allocated with CoTaskMemAlloc, freed
// here; empty when there is none.
std::string take_co_text(LPWSTR text);

}  // namespace tunora::shell::win32
