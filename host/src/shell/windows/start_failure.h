// What the user and standard error are told when the web view cannot start: the loader missing
// beside the program, or one of the documented failures of creating the WebView2 environment.
// Pure functions; any thread.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace tunora::shell::win32 {

struct StartFailure {
  std::string description;   // English, for the fatal line on standard error
  std::wstring notice;       // Serbian, the page's language, for the message box
};

// The loader `dll` could not be loaded (`error`: the system's text of why) or lacks the
// environment's entry point.
StartFailure loader_failure(const std::filesystem::path& dll, const std::string& error);

// Creating the environment failed with `hr`; `data_folder` is the user data folder asked for.
// Each failure the SDK documents has its own text; any other names the code.
StartFailure environment_failure(HRESULT hr, const std::filesystem::path& data_folder);

// The web view could not be made in a window that has an environment (the controller failed).
StartFailure web_view_failure(HRESULT hr);

}  // namespace tunora::shell::win32
