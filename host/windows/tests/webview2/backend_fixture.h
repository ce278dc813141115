// What the WebView2 backend's tests build the application from: a context like the program's
// (one frameless, transparent window "main", the app's scheme, a small permission set) with an
// asset lookup that names the path it was asked for, and the test-only loader beside the tests.
#pragma once

#include <filesystem>

#include "shell/generated_context.h"

namespace tunora::test {

inline constexpr const char* kTestIdentifier = "com.velmark.tunora.webview-test";

shell::GeneratedContext test_context();
// fake-webview2/WebView2Loader.dll beside the test program.
std::filesystem::path fake_loader_path();

}  // namespace tunora::test
