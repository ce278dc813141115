// The WebView2 loader, loaded at run time from the program's own folder only (never from the
// search path: a WebView2Loader.dll planted elsewhere is not taken), and the creation of the
// environment the web views of this process share. Main thread only (the thread's COM apartment
// must be single-threaded, and its messages pumped for the answers to arrive).
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/result.h"
#include "shell/windows/com.h"
#include "shell/windows/start_failure.h"

namespace tunora::shell::win32 {

inline constexpr wchar_t kLoaderFileName[] = L"WebView2Loader.dll";

using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed);

// The loader's entry point. The library stays loaded until the process ends: the environment's
// code lives in it.
struct Loader {
  CreateEnvironmentFunction create_environment = nullptr;
};

// Loads `dll` by its full path (LoadLibraryExW, with its own folder searched for what it needs).
Result<Loader> load_loader(const std::filesystem::path& dll);

// What the environment is made with: the data folder and the browser's extra arguments.
struct EnvironmentSettings {
  std::filesystem::path user_data_folder;
  std::wstring browser_arguments;        // e.g. autoplay without a gesture
  std::wstring target_version;           // the runtime version the SDK was made for
};

// The options object the loader asks (no WRL: our own, answering the settings above).
ComRef<ICoreWebView2EnvironmentOptions> make_environment_options(const EnvironmentSettings& settings);

// Starts creating an environment; `done` gets its result (an environment, or the failing code)
// on this thread, from the message loop, or at once when the loader fails synchronously.
using EnvironmentDone = std::function<void(HRESULT, ComRef<ICoreWebView2Environment>)>;
void create_environment(const Loader& loader, const EnvironmentSettings& settings,
                        EnvironmentDone done);

// create_environment, waiting for the answer while pumping this thread's messages (start-up,
// before the event loop runs). Fails with the start failure's texts.
struct EnvironmentOutcome {
  HRESULT hr = E_FAIL;
  ComRef<ICoreWebView2Environment> environment;
};
EnvironmentOutcome create_environment_now(const Loader& loader, const EnvironmentSettings& settings);

}  // namespace tunora::shell::win32
