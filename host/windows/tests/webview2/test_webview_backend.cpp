// The WebView2 backend against the test-only loader: what the backend asks of the environment,
// controller and web view (the data folder and browser arguments, the settings, the bridge
// script, the asset serving, the navigation to the app's origin), the bridge's messages and their
// answers, the navigation rules, a hidden window's memory target and the pages brought back after
// a process ended; and, in processes of their own, each documented failure of environment
// creation told on standard error and in a message box, with exit code 1.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "backend_fixture.h"
#include "platform/platform.h"
#include "platform/windows/wide.h"
#include "shell/web_context.h"
#include "shell/windows/app_windows.h"
#include "shell/windows/start_failure.h"
#include "shell/windows/window_windows.h"
#include "support.h"

namespace tunora::shell::win32 {
namespace {

namespace fs = std::filesystem;
using platform::win::narrow;
using platform::win::widen;

// The test-only loader's controls.
struct FakeLoader {
  HMODULE module = LoadLibraryExW(test::fake_loader_path().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  template <typename F>
  F get(const char* name) const {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
  std::string take_log() const { return get<const char* (*)()>("fake_take_log")(); }
  void set_result(HRESULT hr, bool through_handler) const {
    get<void (*)(HRESULT, int)>("fake_set_environment_result")(hr, through_handler ? 1 : 0);
  }
  void post(const std::wstring& source, const wchar_t* text) const {
    get<void (*)(const wchar_t*, const wchar_t*)>("fake_post_web_message")(source.c_str(), text);
  }
  std::string request(const std::wstring& uri) const {
    return get<const char* (*)(const wchar_t*)>("fake_request")(uri.c_str());
  }
  bool navigation_cancelled(const std::wstring& uri, bool user) const {
    return get<int (*)(const wchar_t*, int)>("fake_navigate")(uri.c_str(), user ? 1 : 0) != 0;
  }
  bool new_window_handled(const std::wstring& uri) const {
    return get<int (*)(const wchar_t*, int)>("fake_new_window")(uri.c_str(), 0) != 0;
  }
  void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) const {
    get<void (*)(int)>("fake_process_failed")(static_cast<int>(kind));
  }
};

// Runs this thread's messages until `done` holds (the backend's answers come through the main
// thread's queue), at most a few seconds.
bool pump_until(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class WebViewBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(fake_.module, nullptr) << "the test-only loader is missing";
    fake_.set_result(S_OK, true);
    fake_.take_log();
    AppSpec spec;
    spec.facilities = {Facility::Window};
    spec.dispatcher = [](App&, Invocation& call) {
      if (call.command != "echo") return false;
      call.reply->resolve(call.args);
      return true;
    };
    auto built = build_app(std::move(spec), test::test_context(), BackendOptions{test::fake_loader_path()});
    ASSERT_TRUE(built) << built.error();
    app_.reset(static_cast<Win32App*>(built.value().release()));
    startup_log_ = fake_.take_log();
    ASSERT_TRUE(app_->create_windows());
    log_ = fake_.take_log();
  }
  void TearDown() override { app_.reset(); }

  // A page message: the call number, a blank, the envelope with this run's token.
  std::wstring message(int id, const std::string& name, const std::string& args) const {
    return widen(std::to_string(id) + " {\"token\":\"" + app_->bridge().token() + "\",\"name\":\"" +
                 name + "\",\"args\":" + args + "}");
  }
  // Waits for the answers posted back to the page and takes the log.
  std::string answers(size_t expected) {
    std::string log;
    pump_until([&] {
      log += fake_.take_log();
      return count_of(log, "PostWebMessageAsJson") >= expected;
    });
    return log;
  }

  FakeLoader fake_;
  std::unique_ptr<Win32App> app_;
  std::string startup_log_, log_;
};

TEST_F(WebViewBackend, EnvironmentGetsTheLocalDataFolderAutoplayAndTheSdksVersion) {
  const auto folder = web_view_data_folder(platform::cache_dir(test::kTestIdentifier));
  ASSERT_TRUE(folder);
  EXPECT_NE(startup_log_.find("CreateCoreWebView2EnvironmentWithOptions browser= data=" +
                              narrow(folder.value().wstring()) +
                              " arguments=--autoplay-policy=no-user-gesture-required version=" +
                              narrow(TUNORA_WEBVIEW2_TARGET_VERSION) + "\n"),
            std::string::npos)
      << startup_log_;
}

TEST_F(WebViewBackend, WebViewIsSetUpBeforeItNavigatesToTheAppsOrigin) {
  // Order matters: everything is in place before the first document of the page.
  const char* steps[] = {
      "CreateCoreWebView2Controller window",
      "settings IsScriptEnabled=1",
      "settings UserAgent=Tunora/1.0",
      "DefaultBackgroundColor 0,0,0,0",
      "AddWebResourceRequestedFilter http://tunora.localhost/* ",
      "AddScriptToExecuteOnDocumentCreated ",
      "Navigate http://tunora.localhost/\n",
  };
  size_t at = 0;
  for (const char* step : steps) {
    const size_t found = log_.find(step, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << log_;
    at = found;
  }
  // The bridge script is the shared one, called with this run's token and the app's origin.
  EXPECT_NE(log_.find("window.chrome && window.chrome.webview"), std::string::npos);
  EXPECT_NE(log_.find("(\"" + app_->bridge().token() + "\", \"http://tunora.localhost\");"),
            std::string::npos);
  // The window's client area is the configured size at 96 dots per inch.
  EXPECT_NE(log_.find("Bounds 400x700"), std::string::npos) << log_;
  EXPECT_NE(log_.find("IsVisible 1"), std::string::npos);
}

TEST_F(WebViewBackend, PageMessagesAreAnsweredByNumberAndOnlyFromTheAppsOrigin) {
  fake_.post(L"http://tunora.localhost/", message(7, "echo", "{\"a\":\"č\"}").c_str());
  fake_.post(L"http://tunora.localhost/", message(8, "window.isMinimized", "{}").c_str());
  // Another page, or a look-alike of the origin, gets the refusal; so does a wrong token.
  fake_.post(L"https://example.com/", message(9, "echo", "{}").c_str());
  fake_.post(L"http://tunora.localhost.example.com/", message(10, "echo", "{}").c_str());
  fake_.post(L"http://tunora.localhost/", L"11 {\"token\":\"0000\",\"name\":\"echo\",\"args\":{}}");
  // Outside the permission set.
  fake_.post(L"http://tunora.localhost/", message(12, "window.close", "{}").c_str());
  const std::string log = answers(6);
  const std::string refused = "\"err\":\"bridge calls are accepted only from the application's own page\"";
  EXPECT_NE(log.find("PostWebMessageAsJson {\"id\":7,\"ok\":{\"a\":\"č\"}}"), std::string::npos) << log;
  EXPECT_NE(log.find("PostWebMessageAsJson {\"id\":8,\"ok\":false}"), std::string::npos) << log;
  EXPECT_NE(log.find("PostWebMessageAsJson {\"id\":9," + refused + "}"), std::string::npos) << log;
  EXPECT_NE(log.find("PostWebMessageAsJson {\"id\":10," + refused + "}"), std::string::npos) << log;
  EXPECT_NE(log.find("PostWebMessageAsJson {\"id\":11," + refused + "}"), std::string::npos) << log;
  EXPECT_NE(log.find("PostWebMessageAsJson {\"id\":12,\"err\":\"window.close not allowed"), std::string::npos) << log;
}

TEST_F(WebViewBackend, MessagesWithoutACallNumberOrTextGetNoAnswer) {
  fake_.post(L"http://tunora.localhost/", L"{\"token\":\"x\",\"name\":\"echo\"}");
  fake_.post(L"http://tunora.localhost/", nullptr);
  fake_.post(L"http://tunora.localhost/", message(3, "echo", "{}").c_str());
  // The numbered message that follows is answered; the two before it left nothing.
  const std::string log = answers(1);
  EXPECT_EQ(count_of(log, "PostWebMessageAsJson"), 1u) << log;
  EXPECT_NE(log.find("{\"id\":3,"), std::string::npos) << log;
}

TEST_F(WebViewBackend, AnswersForAnEarlierPageAreDropped) {
  auto reply_later = std::make_shared<std::shared_ptr<Reply>>();
  app_->bridge().set_operation("window.title", [reply_later](OperationCall& call) { *reply_later = call.reply; });
  fake_.post(L"http://tunora.localhost/", message(1, "window.title", "{}").c_str());
  ASSERT_TRUE(*reply_later);
  // The page loads anew (its call numbers start again) before the answer comes.
  EXPECT_FALSE(fake_.navigation_cancelled(L"http://tunora.localhost/", false));
  (*reply_later)->resolve("late");
  fake_.post(L"http://tunora.localhost/", message(1, "echo", "{}").c_str());
  const std::string log = answers(1);
  EXPECT_EQ(log.find("late"), std::string::npos) << log;
}

TEST_F(WebViewBackend, AssetsAreServedFromMemoryOnTheAppsOrigin) {
  EXPECT_EQ(fake_.request(L"http://tunora.localhost/assets/app.js?v=2#top"),
            "response 200 OK [Content-Type: text/javascript] served /assets/app.js");
  EXPECT_EQ(fake_.request(L"http://tunora.localhost"), "response 200 OK [Content-Type: text/javascript] served ");
  EXPECT_EQ(fake_.request(L"http://tunora.localhost/missing"),
            "response 404 Not Found [Content-Type: text/plain; charset=utf-8] no such page file");
  EXPECT_EQ(fake_.request(L"http://tunora.localhost.example.com/x"),
            "response 404 Not Found [Content-Type: text/plain; charset=utf-8] unknown origin");
}

TEST_F(WebViewBackend, TheTopFrameShowsTheAppsPageAndNothingElse) {
  struct Case {
    const wchar_t* uri;
    bool cancelled;
  } cases[] = {
      {L"http://tunora.localhost/", false},
      {L"http://tunora.localhost/index.html", false},
      {L"https://example.com/", true},
      {L"http://tunora.localhost.example.com/", true},
      {L"about:blank", true},
      {L"data:text/html,<p>x</p>", true},
      {L"file:///C:/windows/win.ini", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fake_.navigation_cancelled(c.uri, false), c.cancelled) << narrow(c.uri);
  // No window of the web view's own, whatever is asked.
  EXPECT_TRUE(fake_.new_window_handled(L"https://example.com/"));
  EXPECT_TRUE(fake_.new_window_handled(L"http://tunora.localhost/"));
}

TEST_F(WebViewBackend, AMinimizedWindowLowersTheMemoryTargetUntilItComesBack) {
  Window* window = app_->window("main");
  ASSERT_NE(window, nullptr);
  static_cast<Win32AppWindow*>(window)->iconify();
  std::string log;
  ASSERT_TRUE(pump_until([&] {
    log += fake_.take_log();
    return log.find("MemoryUsageTargetLevel low") != std::string::npos;
  })) << log;
  EXPECT_NE(log.find("IsVisible 0"), std::string::npos) << log;
  ASSERT_TRUE(window->unminimize());
  ASSERT_TRUE(pump_until([&] {
    log += fake_.take_log();
    return log.find("MemoryUsageTargetLevel normal") != std::string::npos;
  })) << log;
}

TEST_F(WebViewBackend, AnEndedRendererBringsThePageBackWithinTheBudget) {
  for (int i = 0; i < 4; ++i) fake_.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  // Three reloads a minute; the fourth end is only reported.
  EXPECT_EQ(count_of(fake_.take_log(), "Navigate http://tunora.localhost/"), 3u);
  // Other processes (a frame's renderer, the GPU) bring nothing back and spend nothing.
  fake_.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
  EXPECT_EQ(fake_.take_log(), "");
}

TEST_F(WebViewBackend, AnEndedBrowserProcessMakesTheEnvironmentAndTheWebViewAnew) {
  fake_.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  std::string log;
  ASSERT_TRUE(pump_until([&] {
    log += fake_.take_log();
    return log.find("Navigate http://tunora.localhost/") != std::string::npos;
  })) << log;
  const size_t closed = log.find("Close\n");
  const size_t environment = log.find("CreateCoreWebView2EnvironmentWithOptions");
  const size_t controller = log.find("CreateCoreWebView2Controller window");
  const size_t script = log.find("AddScriptToExecuteOnDocumentCreated");
  ASSERT_NE(closed, std::string::npos) << log;
  EXPECT_LT(closed, environment);
  EXPECT_LT(environment, controller);
  EXPECT_LT(controller, script);
  // The new page answers as the old one did.
  fake_.post(L"http://tunora.localhost/", message(1, "echo", "{\"b\":2}").c_str());
  EXPECT_NE(answers(1).find("{\"id\":1,\"ok\":{\"b\":2}}"), std::string::npos);
}

TEST_F(WebViewBackend, EventsReachOnlyTheAppsPage) {
  Window* window = app_->window("main");
  ASSERT_TRUE(window->send_to_page("media", Json{{"action", "play"}}));
  EXPECT_NE(fake_.take_log().find("ExecuteScript window.__TUNORA_IPC__&&window.__TUNORA_IPC__.deliver("),
            std::string::npos);
}

// ---- start failures, each in a process of its own ----------------------------------------------

// Runs the probe with `arguments`, answering its message box.
test::ProgramRun run_probe(const std::wstring& arguments) {
  test::ProgramRun run = test::run_answering_box(test::build_dir() / "tunora_webview_start_probe.exe", arguments);
  EXPECT_TRUE(run.ended) << "the probe did not start or did not end";
  return run;
}

std::wstring hex(HRESULT hr) {
  wchar_t text[16];
  std::swprintf(text, 16, L"%08lX", static_cast<unsigned long>(hr));
  return text;
}

TEST(WebViewStart, EachDocumentedFailureOfTheEnvironmentIsToldPlainlyAndEndsTheProgram) {
  const auto folder = web_view_data_folder(platform::cache_dir(test::kTestIdentifier));
  ASSERT_TRUE(folder);
  const HRESULT documented[] = {
      CO_E_NOTINITIALIZED,
      RPC_E_CHANGED_MODE,
      HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED),
      HRESULT_FROM_WIN32(ERROR_INVALID_STATE),
      HRESULT_FROM_WIN32(ERROR_DISK_FULL),
      HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED),
      HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
      HRESULT_FROM_WIN32(ERROR_FILE_EXISTS),
      E_ACCESSDENIED,
      E_FAIL,
  };
  std::vector<std::string> descriptions;
  for (HRESULT hr : documented) {
    const StartFailure failure = environment_failure(hr, folder.value());
    descriptions.push_back(failure.description);
    // The loader answers a failure through the handler or as the call's own result: both ways
    // once, the handler for every failure.
    const bool both = hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    for (int through_handler : {1, 0}) {
      if (!through_handler && !both) continue;
      SCOPED_TRACE(failure.description + (through_handler ? " (handler)" : " (call)"));
      const test::ProgramRun run = run_probe(hex(hr) + L" " + std::to_wstring(through_handler));
      EXPECT_EQ(run.exit_code, 1u);
      EXPECT_EQ(run.errors, "error while running tunora application: " + failure.description + "\n");
      EXPECT_EQ(run.box_text, failure.notice);
    }
  }
  // Each its own text.
  std::sort(descriptions.begin(), descriptions.end());
  EXPECT_EQ(std::unique(descriptions.begin(), descriptions.end()), descriptions.end());
}

TEST(WebViewStart, MissingRuntimeNamesWhatIsMissingAndWhereToGetIt) {
  const StartFailure failure = environment_failure(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "C:\\data");
  EXPECT_EQ(failure.description.rfind("the Microsoft Edge WebView2 Runtime is not installed: ", 0), 0u);
  EXPECT_NE(failure.description.find("(HRESULT 0x80070002)"), std::string::npos);
  EXPECT_NE(failure.notice.find(L"WebView2 Runtime"), std::wstring::npos);
  EXPECT_NE(failure.notice.find(L"https://developer.microsoft.com/microsoft-edge/webview2/"), std::wstring::npos);
}

TEST(WebViewStart, MissingLoaderBesideTheProgramIsToldPlainly) {
  test::ScratchDir dir;
  const fs::path absent = dir.path() / "WebView2Loader.dll";
  const test::ProgramRun run = run_probe(L"0 1 \"" + absent.wstring() + L"\"");
  const StartFailure failure = loader_failure(absent, platform::os_error_text(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(run.errors, "error while running tunora application: " + failure.description + "\n");
  EXPECT_EQ(run.box_text, failure.notice);
  EXPECT_NE(run.box_text.find(L"WebView2Loader.dll"), std::wstring::npos);
}

}  // namespace
}  // namespace tunora::shell::win32
