/*
 * Finds the entry point of the WebView2 loader library and uses it to make a browser environment.
 * load_loader yields the function pointer that create_environment calls with an options object and
 * a completion handler. The result reaches the caller's callback at most once, either from the
 * handler or from a call that failed to start. create_environment_now builds on the same path and
 * pumps the thread's messages until that callback has run or the wait is broken off.
 */
#include "shell/windows/webview_loader.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "platform/windows/wide.h"

namespace tunora::shell::win32 {
namespace {

// A copy of `text` the caller frees with CoTaskMemFree, as the options' getters must answer.
HRESULT co_text(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  // Counted in bytes with the terminator: three characters take (3 + 1) * 2 = 8 bytes, and an
  // empty text still yields a valid two-byte string.
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, text.c_str(), bytes);
  *out = copy;
  return S_OK;
}

// Keeps its own copies of the texts, so it does not depend on the caller's settings staying alive.
// The settings carry no language and no sign-on choice, so those start empty and off.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions {
 public:
  explicit EnvironmentOptions(const EnvironmentSettings& settings)
      : arguments_(settings.browser_arguments), version_(settings.target_version) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return co_text(arguments_, value);
  }
  // Null clears the text, because a std::wstring may not be assigned from a null pointer. The
  // other text setters follow the same rule.
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return co_text(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return co_text(version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    version_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    // Only the base options interface and IUnknown are answered. A request for any other interface
    // gets E_NOINTERFACE and a null pointer.
    if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions) || IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
      // The pointer handed out is a reference of the caller's own, to be given back with Release.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local because count_ no longer exists once the object has deleted itself.
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::wstring arguments_;
  std::wstring language_;
  std::wstring version_;
  BOOL single_sign_on_ = FALSE;
  // Starts at zero, so a new object belongs to nobody until a first reference is taken;
  // make_environment_options leaves that to ComRef::retain.
  std::atomic<ULONG> count_{0};
};

using EnvironmentCompleted =
    Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;

}  // namespace

Result<Loader> load_loader(const std::filesystem::path& dll) {
  // The full path alone: the folder of the DLL is searched for what it depends on, the current
  // folder and PATH are not searched for the DLL itself.
  HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return fail(platform::os_error_text(static_cast<int>(GetLastError())));
  auto entry = reinterpret_cast<CreateEnvironmentFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!entry) return fail("it has no CreateCoreWebView2EnvironmentWithOptions");
  return Loader{entry};
}

ComRef<ICoreWebView2EnvironmentOptions> make_environment_options(const EnvironmentSettings& settings) {
  return ComRef<ICoreWebView2EnvironmentOptions>::retain(new EnvironmentOptions(settings));
}

void create_environment(const Loader& loader, const EnvironmentSettings& settings,
                        EnvironmentDone done) {
  // The handler can run after this function has returned, and the failure branch at the end needs
  // the callback too, so both share one copy on the heap.
  auto shared_done = std::make_shared<EnvironmentDone>(std::move(done));
  // Set by whichever reports first, the handler or the failed start, so that the callback does not
  // run twice when both do.
  auto answered = std::make_shared<bool>(false);
  auto completed = EnvironmentCompleted::make(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [shared_done, answered](HRESULT hr, ICoreWebView2Environment* environment) {
        if (*answered) return S_OK;
        *answered = true;
        // A success without an object is a failure all the same.
        if (SUCCEEDED(hr) && !environment) hr = E_POINTER;
        (*shared_done)(hr, SUCCEEDED(hr) ? ComRef<ICoreWebView2Environment>::retain(environment)
                                         : ComRef<ICoreWebView2Environment>());
        return S_OK;
      });
  auto options = make_environment_options(settings);
  // The null browser folder makes the loader look for the installed WebView2 runtime instead of a
  // fixed copy.
  const HRESULT started = loader.create_environment(nullptr, settings.user_data_folder.c_str(),
                                                    options.get(), completed.get());
  // When the start itself fails the handler may not be called, so the code is passed on from here.
  // If the handler has already run, its answer stands.
  if (FAILED(started) && !*answered) {
    *answered = true;
    (*shared_done)(started, {});
  }
}

// Other messages of this thread are dispatched during the wait, so window procedures and their
// callbacks can run before this returns. An answer given inside create_environment skips the loop
// entirely.
EnvironmentOutcome create_environment_now(const Loader& loader, const EnvironmentSettings& settings) {
  // Shared with the handler: an answer that comes after this wait gave up finds it still there.
  struct State {
    EnvironmentOutcome outcome;
    bool done = false;
  };
  auto state = std::make_shared<State>();
  create_environment(loader, settings,
                     [state](HRESULT hr, ComRef<ICoreWebView2Environment> environment) {
                       state->outcome.hr = hr;
                       state->outcome.environment = std::move(environment);
                       state->done = true;
                     });
  MSG message;
  while (!state->done) {
    // GetMessageW returns 0 for WM_QUIT and -1 for an error. Both end the wait with E_ABORT, but
    // only the quit is posted again, with its exit code.
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      // WM_QUIT before the answer: hand it back to the loop that comes later.
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      return EnvironmentOutcome{E_ABORT, {}};
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Nothing writes to the outcome after this, since create_environment does not run its callback a
  // second time.
  return std::move(state->outcome);
}

}  // namespace tunora::shell::win32
