// What the WebView2 backend's tests build the application from: a context like the program's
// (one frameless, transparent window "main", the app's scheme, a small permission set) with an
// asset lookup that names the path it was asked for, and the test-only loader beside the tests.
#pragma once

#include <filesystem>
#include <string>

#include "shell/generated_context.h"

namespace tunora::test {

inline constexpr const char* kTestIdentifier = "com.velmark.tunora.webview-test";

shell::GeneratedContext test_context();
// fake-webview2/WebView2Loader.dll beside the test program.
std::filesystem::path fake_loader_path();

// A program run to its end while its message box, if one comes, is read and answered (a test
// cannot click it). Standard error is collected, its line ends as "\n".
struct ProgramRun {
  bool ended = false;          // started and ended within the time allowed
  unsigned long exit_code = 0;
  std::string errors;
  std::wstring box_text;       // empty when no box came
};
ProgramRun run_answering_box(const std::filesystem::path& program, const std::wstring& arguments);

}  // namespace tunora::test
