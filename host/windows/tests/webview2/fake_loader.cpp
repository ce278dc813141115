// A test-only WebView2Loader.dll: its environment, controller, web view and settings are
// stand-ins that record what the backend asks of them, and the test drives the web view's events
// (a page's message, a resource request, a navigation, a process that ended) through the
// functions exported below. Nothing here runs a browser. Main thread only, as the real objects.
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <vector>

#include "webview2_stubs.h"

namespace {

// UTF-8 for the log. With length -1 the size counts the terminating null: "abc" gives 4, so the
// string gets 3 characters and the second call writes its null where the string keeps its own.
// Null text becomes an empty string, which is why an absent browser folder is logged as
// "browser=".
std::string narrow(const wchar_t* text) {
  if (!text) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// Strings handed out through COM belong to the caller, who frees them with CoTaskMemFree, so they
// must come from CoTaskMemAlloc. The extra character is the terminating null.
HRESULT co_copy(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

// What the backend asked, one line each, and the log as one text for the test.
std::vector<std::string> g_log;
// Holds the text returned by fake_take_log, so the pointer given to the test stays good until the
// next call.
std::string g_log_text;
void record(std::string line) { g_log.push_back(std::move(line)); }

// The outcome of environment creation, read at each creation. It stays in force until set again,
// so a test that needs success sets S_OK first.
HRESULT g_environment_result = S_OK;
bool g_result_through_handler = true;

// IUnknown for a stand-in that answers the interfaces listed.
template <typename Stub>
class Com : public Stub {
 public:
  // The pointers are kept, not the identifiers, so they must point to objects that outlive this
  // one, as the global IID constants do.
  Com(std::initializer_list<const IID*> iids) : iids_(iids) {}
  virtual ~Com() = default;
  // Each listed interface is answered with the same Stub pointer, so the list may name only
  // interfaces that Stub inherits in a single chain. An unlisted one gets E_NOINTERFACE and a null
  // pointer, and no reference is added.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) *out = static_cast<Stub*>(this);
    for (const IID* iid : iids_)
      if (IsEqualIID(riid, *iid)) *out = static_cast<Stub*>(this);
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  // The new count is kept in a local because the member is gone after the delete. The virtual
  // destructor lets the derived class release what it holds.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::vector<const IID*> iids_;
  // Starts at one: whoever calls new owns the first reference and must release it or pass it on.
  std::atomic<ULONG> count_{1};
};

// Replaces the reference in a slot. AddRef comes before Release so that storing the object already
// held cannot destroy it midway; a null value just empties the slot.
template <typename T>
void hold(T*& slot, T* value) {
  if (value) value->AddRef();
  if (slot) slot->Release();
  slot = value;
}

// Lists three versions of the settings interface, so the backend can query for the later ones. The
// switches go through log() as "settings IsScriptEnabled=1", the form the tests search for.
class FakeSettings final : public Com<StubICoreWebView2Settings3> {
 public:
  FakeSettings() : Com({&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3}) {}
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL on) override { return log("IsScriptEnabled", on); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL on) override { return log("IsWebMessageEnabled", on); }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL on) override { return log("IsZoomControlEnabled", on); }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) override { return log("IsStatusBarEnabled", on); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override { return log("AreDefaultContextMenusEnabled", on); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override { return log("AreDevToolsEnabled", on); }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL on) override { return log("AreBrowserAcceleratorKeysEnabled", on); }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR agent) override {
    record("settings UserAgent=" + narrow(agent));
    return S_OK;
  }

 private:
  HRESULT log(const char* name, BOOL on) {
    record(std::string("settings ") + name + "=" + (on ? "1" : "0"));
    return S_OK;
  }
};

class FakeResponse final : public Com<StubICoreWebView2WebResourceResponse> {
 public:
  // Reads the body at once, from the stream's current position, so nothing of the stream is needed
  // later. The result is one line such as "response 404 Not Found [Content-Type: text/plain;
  // charset=utf-8] no such page file". A read of zero bytes ends the loop, since reading at the
  // end of a stream may still report success; a null stream gives an empty body.
  FakeResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers)
      : Com({&IID_ICoreWebView2WebResourceResponse}) {
    line_ = "response " + std::to_string(status) + " " + narrow(reason) + " [" + narrow(headers) + "] ";
    char buffer[4096];
    ULONG read = 0;
    while (content && SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0)
      line_.append(buffer, read);
  }
  const std::string& line() const { return line_; }

 private:
  std::string line_;
};

// Keeps one handler for each event, so a second registration replaces the first. The functions
// further down build the arguments and invoke these handlers directly, on the caller's thread.
class FakeWebView final : public Com<StubICoreWebView2_19> {
 public:
  FakeWebView() : Com({&IID_ICoreWebView2, &IID_ICoreWebView2_19}) {}
  // Gives back the references taken by hold(). The casts to IUnknown give the five handlers one
  // type, so that a single list can carry them.
  ~FakeWebView() override {
    for (IUnknown* handler : {static_cast<IUnknown*>(message_), static_cast<IUnknown*>(resource_),
                              static_cast<IUnknown*>(navigation_), static_cast<IUnknown*>(new_window_),
                              static_cast<IUnknown*>(failed_)})
      if (handler) handler->Release();
    if (settings_) settings_->Release();
  }

  // Made on first request and the same object afterwards. One reference stays in settings_, the
  // added one goes to the caller.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    if (!settings_) settings_ = new FakeSettings();
    settings_->AddRef();
    *out = settings_;
    return S_OK;
  }
  // The completion handler runs inside this call, before it returns, so the caller must be ready
  // for its answer already.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    record("AddScriptToExecuteOnDocumentCreated " + narrow(script));
    if (done) done->Invoke(S_OK, L"script-1");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    record("AddWebResourceRequestedFilter " + narrow(uri) + " " + std::to_string(static_cast<int>(context)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken*) override {
    hold(resource_, h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h, EventRegistrationToken*) override {
    hold(message_, h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken*) override {
    hold(navigation_, h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h, EventRegistrationToken*) override {
    hold(new_window_, h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h, EventRegistrationToken*) override {
    hold(failed_, h);
    return S_OK;
  }
  // Logged before the handler is asked, so a cancelled navigation still shows in the log. In that
  // case the source keeps its former address, and the call itself still returns S_OK.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record("Navigate " + narrow(uri));
    // The navigation starts as the real view's would: the backend may cancel it.
    if (!start_navigation(uri, FALSE)) source_ = uri;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return co_copy(source_, uri); }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    record("PostWebMessageAsJson " + narrow(json));
    return S_OK;
  }
  // Only logs the script: nothing is run and the completion handler is not called.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler*) override {
    record("ExecuteScript " + narrow(script));
    return S_OK;
  }
  // Any level other than LOW is logged as "normal".
  HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) override {
    record(std::string("MemoryUsageTargetLevel ") + (level == COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW ? "low" : "normal"));
    return S_OK;
  }

  // Answers true when the backend cancelled it.
  bool start_navigation(const std::wstring& uri, BOOL user);
  void post_message(const std::wstring& source, const wchar_t* text);
  std::string request(const std::wstring& uri);
  void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  bool new_window(const std::wstring& uri, BOOL user);

 private:
  // The settings and the handlers below are owned references, null until asked for or registered.
  FakeSettings* settings_ = nullptr;
  ICoreWebView2WebMessageReceivedEventHandler* message_ = nullptr;
  ICoreWebView2WebResourceRequestedEventHandler* resource_ = nullptr;
  ICoreWebView2NavigationStartingEventHandler* navigation_ = nullptr;
  ICoreWebView2NewWindowRequestedEventHandler* new_window_ = nullptr;
  ICoreWebView2ProcessFailedEventHandler* failed_ = nullptr;
  // Set only by Navigate, when the backend lets it through. Navigations started by the test leave
  // it alone, and it is empty before the first one.
  std::wstring source_;
};

// The backend's decision lands in the public field, where start_navigation reads it once the
// handler has returned.
class FakeNavigationArgs final : public Com<StubICoreWebView2NavigationStartingEventArgs> {
 public:
  FakeNavigationArgs(std::wstring uri, BOOL user)
      : Com({&IID_ICoreWebView2NavigationStartingEventArgs}), uri_(std::move(uri)), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_copy(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override { *user = user_; return S_OK; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override { cancelled = cancel; return S_OK; }
  BOOL cancelled = FALSE;

 private:
  std::wstring uri_;
  BOOL user_;
};

class FakeNewWindowArgs final : public Com<StubICoreWebView2NewWindowRequestedEventArgs> {
 public:
  FakeNewWindowArgs(std::wstring uri, BOOL user)
      : Com({&IID_ICoreWebView2NewWindowRequestedEventArgs}), uri_(std::move(uri)), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_copy(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override { *user = user_; return S_OK; }
  // The parameter hides the field of the same name, hence `this->`.
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override { this->handled = handled; return S_OK; }
  BOOL handled = FALSE;

 private:
  std::wstring uri_;
  BOOL user_;
};

// A null text stands for a message that is not a string. The flag keeps that case apart from an
// empty string: the first is answered with E_INVALIDARG and a null pointer, the second with an
// empty copy.
class FakeMessageArgs final : public Com<StubICoreWebView2WebMessageReceivedEventArgs> {
 public:
  FakeMessageArgs(std::wstring source, const wchar_t* text)
      : Com({&IID_ICoreWebView2WebMessageReceivedEventArgs}), source_(std::move(source)),
        text_(text ? text : L""), is_text_(text != nullptr) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return co_copy(source_, source); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    if (!is_text_) { *text = nullptr; return E_INVALIDARG; }
    return co_copy(text_, text);
  }

 private:
  std::wstring source_, text_;
  bool is_text_;
};

class FakeRequest final : public Com<StubICoreWebView2WebResourceRequest> {
 public:
  explicit FakeRequest(std::wstring uri) : Com({&IID_ICoreWebView2WebResourceRequest}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_copy(uri_, uri); }

 private:
  std::wstring uri_;
};

// Owns the request from its construction and the response from put_Response on; both are released
// with it.
class FakeResourceArgs final : public Com<StubICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit FakeResourceArgs(std::wstring uri)
      : Com({&IID_ICoreWebView2WebResourceRequestedEventArgs}), request_(new FakeRequest(std::move(uri))) {}
  ~FakeResourceArgs() override {
    request_->Release();
    if (response_) response_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    request_->AddRef();
    *out = request_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    hold(response_, response);
    return S_OK;
  }
  std::string answer() const {
    // The downcast holds only for responses made by this loader's own environment, through
    // CreateWebResourceResponse.
    return response_ ? static_cast<FakeResponse*>(response_)->line() : "no response";
  }

 private:
  FakeRequest* request_;
  ICoreWebView2WebResourceResponse* response_ = nullptr;
};

class FakeProcessFailedArgs final : public Com<StubICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit FakeProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : Com({&IID_ICoreWebView2ProcessFailedEventArgs}), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// The pattern of the event functions below as well: make the arguments with one reference, invoke
// the handler, read the outcome, then release. The outcome is read as soon as the handler returns,
// so a later put_Cancel would go unnoticed. Without a handler nothing is cancelled.
bool FakeWebView::start_navigation(const std::wstring& uri, BOOL user) {
  if (!navigation_) return false;
  auto* args = new FakeNavigationArgs(uri, user);
  navigation_->Invoke(this, args);
  const bool cancelled = args->cancelled != FALSE;
  args->Release();
  return cancelled;
}

// The source is whatever the test passes, independent of source_, so a message can come from a
// foreign page while the app's page is loaded.
void FakeWebView::post_message(const std::wstring& source, const wchar_t* text) {
  if (!message_) return;
  auto* args = new FakeMessageArgs(source, text);
  message_->Invoke(this, args);
  args->Release();
}

std::string FakeWebView::request(const std::wstring& uri) {
  if (!resource_) return "no handler";
  auto* args = new FakeResourceArgs(uri);
  resource_->Invoke(this, args);
  // Copied before the release, which may destroy the arguments and the response that holds the
  // text. The text is "no response" when the handler set none, and "no handler" when none was
  // registered.
  std::string answer = args->answer();
  args->Release();
  return answer;
}

void FakeWebView::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  if (!failed_) return;
  auto* args = new FakeProcessFailedArgs(kind);
  failed_->Invoke(this, args);
  args->Release();
}

// False both when the handler left the request unhandled and when there is no handler.
bool FakeWebView::new_window(const std::wstring& uri, BOOL user) {
  if (!new_window_) return false;
  auto* args = new FakeNewWindowArgs(uri, user);
  new_window_->Invoke(this, args);
  const bool handled = args->handled != FALSE;
  args->Release();
  return handled;
}

// Not an owned reference: the controller holds the view, and this pointer only lets the exported
// functions reach it.
FakeWebView* g_view = nullptr;   // the last web view made

class FakeController final : public Com<StubICoreWebView2Controller2> {
 public:
  // The view is made together with its controller and at once becomes the one the exported
  // functions drive.
  FakeController() : Com({&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2}), view_(new FakeWebView()) {
    g_view = view_;
  }
  ~FakeController() override { view_->Release(); }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    view_->AddRef();
    *out = view_;
    return S_OK;
  }
  // Logs only the size, not the position: left 0, top 0, right 400, bottom 700 gives "Bounds
  // 400x700".
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    record("Bounds " + std::to_string(bounds.right - bounds.left) + "x" + std::to_string(bounds.bottom - bounds.top));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    record(std::string("IsVisible ") + (visible ? "1" : "0"));
    return S_OK;
  }
  // Alpha comes first, so a fully transparent black is logged as "0,0,0,0".
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override {
    record("DefaultBackgroundColor " + std::to_string(c.A) + "," + std::to_string(c.R) + "," +
           std::to_string(c.G) + "," + std::to_string(c.B));
    return S_OK;
  }
  // Not logged, so focus changes do not disturb tests that compare the log.
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    record("Close");
    // Only when this view is still the current one: closing an older controller after a newer one
    // was made must not cut the tests off from the newer view. The object itself lives on until
    // its references are released.
    if (g_view == view_) g_view = nullptr;
    return S_OK;
  }

 private:
  FakeWebView* view_;
};

// Controllers are completed within the call that asks for them, so the backend sees the whole
// setup in one run without waiting for messages.
class FakeEnvironment final : public Com<StubICoreWebView2Environment> {
 public:
  FakeEnvironment() : Com({&IID_ICoreWebView2Environment}) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    // Shows in the log whether the parent was an existing window at the moment of the call.
    record(std::string("CreateCoreWebView2Controller ") + (IsWindow(parent) ? "window" : "no window"));
    auto* controller = new FakeController();
    done->Invoke(S_OK, controller);
    // Drops the creator's reference. The controller and its view survive only if the handler took
    // a reference of its own.
    controller->Release();
    return S_OK;
  }
  // The response's first reference passes to the caller, so no AddRef is needed.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers, ICoreWebView2WebResourceResponse** out) override {
    *out = new FakeResponse(content, status, reason, headers);
    return S_OK;
  }
};

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  // Both start as null, so without options they are logged as empty, and CoTaskMemFree accepts
  // null.
  LPWSTR arguments = nullptr, version = nullptr;
  if (options) {
    options->get_AdditionalBrowserArguments(&arguments);
    options->get_TargetCompatibleBrowserVersion(&version);
  }
  // Recorded before the outcome is chosen, so failed attempts appear in the log too.
  record("CreateCoreWebView2EnvironmentWithOptions browser=" + narrow(browser_folder) +
         " data=" + narrow(user_data_folder) + " arguments=" + narrow(arguments) +
         " version=" + narrow(version));
  CoTaskMemFree(arguments);
  CoTaskMemFree(version);
  // The two ways to fail exclude each other. With E_FAIL and through_handler 0 the call returns
  // E_FAIL and the handler is not invoked; with 1 the handler gets E_FAIL and a null environment
  // while the call returns S_OK.
  if (FAILED(g_environment_result) && !g_result_through_handler) return g_environment_result;
  if (FAILED(g_environment_result)) return done->Invoke(g_environment_result, nullptr), S_OK;
  auto* environment = new FakeEnvironment();
  done->Invoke(S_OK, environment);
  // As with the controller, the environment lasts beyond this point only if the handler kept a
  // reference.
  environment->Release();
  return S_OK;
}

// Environment creation fails with `hr` from now on (S_OK: succeeds), through the completion
// handler or, when `through_handler` is 0, as the call's own result.
__declspec(dllexport) void fake_set_environment_result(HRESULT hr, int through_handler) {
  g_environment_result = hr;
  g_result_through_handler = through_handler != 0;
}

// Everything recorded since the last call, one line each; the log starts afresh.
__declspec(dllexport) const char* fake_take_log() {
  g_log_text.clear();
  for (const std::string& line : g_log) g_log_text += line + "\n";
  g_log.clear();
  return g_log_text.c_str();
}

// 0 before the first controller is made and after the current one is closed.
__declspec(dllexport) int fake_has_view() { return g_view != nullptr; }

// The page at `source` posts `text` (null: a value that is not a text).
__declspec(dllexport) void fake_post_web_message(const wchar_t* source, const wchar_t* text) {
  if (g_view) g_view->post_message(source, text);
}

// The view requests `uri`; answers "response STATUS REASON [HEADERS] BODY".
__declspec(dllexport) const char* fake_request(const wchar_t* uri) {
  // Static so that the returned pointer outlives the call; the next request overwrites the text,
  // so callers copy it first.
  static std::string answer;
  answer = g_view ? g_view->request(uri) : "no view";
  return answer.c_str();
}

// A top-level navigation to `uri` starts; answers 1 when the backend cancelled it.
__declspec(dllexport) int fake_navigate(const wchar_t* uri, int user) {
  // Also 0 when there is no view or no navigation handler, so 0 alone does not prove that the
  // backend allowed the address.
  return g_view && g_view->start_navigation(uri, user ? TRUE : FALSE) ? 1 : 0;
}

// The page asks for a new window; answers 1 when the backend handled it (no window of the view's).
__declspec(dllexport) int fake_new_window(const wchar_t* uri, int user) {
  // The handler runs within the call, and no window is opened here whatever it answers.
  return g_view && g_view->new_window(uri, user ? TRUE : FALSE) ? 1 : 0;
}

// The number is cast without a range check, so the caller passes a value of the enumeration.
// Without a view the call does nothing.
__declspec(dllexport) void fake_process_failed(int kind) {
  if (g_view) g_view->process_failed(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind));
}

}  // extern "C"
