// Builds the application with the test-only loader made to fail creating the environment, as the
// program would at start: the fatal line, the message box, the exit code. Run by the tests:
//   tunora_webview_start_probe HRESULT(hex) through-handler(0|1) [LOADER]
// LOADER (default: the test-only one) is the loader path the backend is given.
#include <windows.h>

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>

#include "backend_fixture.h"
#include "shell/windows/backend.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const HRESULT hr = static_cast<HRESULT>(std::wcstoul(argv[1], nullptr, 16));
  const int through_handler = std::wcstol(argv[2], nullptr, 10);
  const std::filesystem::path loader = argc > 3 ? std::filesystem::path(argv[3]) : tunora::test::fake_loader_path();
  if (HMODULE fake = LoadLibraryExW(tunora::test::fake_loader_path().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
    auto set = reinterpret_cast<void (*)(HRESULT, int)>(
        reinterpret_cast<void*>(GetProcAddress(fake, "fake_set_environment_result")));
    if (set) set(hr, through_handler);
  }
  auto app = tunora::shell::win32::build_app(tunora::shell::AppSpec{}, tunora::test::test_context(),
                                             tunora::shell::win32::BackendOptions{loader});
  std::fprintf(stderr, "build_app returned: %s\n", app ? "an application" : app.error().c_str());
  return 0;
}
