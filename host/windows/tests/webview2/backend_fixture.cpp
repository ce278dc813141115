#include "backend_fixture.h"

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/wide.h"

namespace tunora::test {

shell::GeneratedContext test_context() {
  shell::WindowConfig main;
  main.label = "main";
  main.title = "Tunora";
  main.url = "index.html";
  main.width = 400;
  main.height = 700;
  main.min_width = 360;
  main.min_height = 600;
  main.decorations = false;
  main.transparent = true;
  main.shadow = false;
  main.user_agent = "Tunora/1.0";
  shell::AppConfig config;
  config.product_name = "Tunora";
  config.version = "1.0.0";
  config.identifier = kTestIdentifier;
  config.scheme = "tunora";
  config.windows.push_back(main);
  // Four bytes for each pixel. Being static, the bytes outlive the returned context whether or not
  // the icon copies them.
  static const std::vector<unsigned char> icon(shell::kIconSide * shell::kIconSide * 4, 0xff);
  return shell::GeneratedContext{
      std::move(config),
      shell::PermissionSet({"window.minimize", "window.isMinimized", "window.title"}),
      shell::Icon{icon},
      [](std::string_view path) -> Result<shell::AssetAnswer> {
        // This text comes back as the body of the 404 answer, and "served " plus the path shows
        // which path the backend looked up after trimming the address.
        if (path == "/missing") return fail("no such page file");
        return shell::AssetAnswer{"text/javascript", "served " + std::string(path)};
      }};
}

std::filesystem::path fake_loader_path() {
  std::wstring self(MAX_PATH, L'\0');
  // The return value is the length without the terminating null, so the resize cuts the unused
  // rest of the buffer before the path is taken apart.
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return std::filesystem::path(self).parent_path() / "fake-webview2" / "WebView2Loader.dll";
}

ProgramRun run_answering_box(const std::filesystem::path& program, const std::wstring& arguments) {
  ProgramRun run;
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  // The process id keeps test programs running at the same time apart; later calls in one process
  // reuse the name, and CREATE_ALWAYS empties the file.
  const std::filesystem::path errors =
      std::filesystem::path(temp) / ("tunora-errors-" + std::to_string(GetCurrentProcessId()) + ".txt");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  platform::win::UniqueHandle error_file(CreateFileW(errors.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                                     &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  // The program is quoted so that blanks in its path do not split it. The arguments go in as they
  // are, so the caller quotes its own. CreateProcessW may write into the command line, hence a
  // modifiable string.
  std::wstring command = L"\"" + program.wstring() + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = error_file.get();
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
    return run;
  platform::win::UniqueHandle process(info.hProcess), thread(info.hThread);
  // The child has its own inherited handle; closing this one leaves the child as the file's
  // writer.
  error_file.reset();
  // The box belongs to the program's process; its text is the static control 0xFFFF.
  struct Search {
    DWORD pid;
    HWND box = nullptr;
  } search{info.dwProcessId};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The wait is also the polling pause: a look for the box about every 50 ms, until the process
  // ends or 60 seconds pass.
  while (WaitForSingleObject(process.get(), 50) == WAIT_TIMEOUT && std::chrono::steady_clock::now() < deadline) {
    search.box = nullptr;
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
          auto* s = reinterpret_cast<Search*>(data);
          DWORD pid = 0;
          GetWindowThreadProcessId(hwnd, &pid);
          wchar_t name[16] = {};
          GetClassNameW(hwnd, name, 16);
          // #32770 is the window class of Windows dialogs, message boxes included. Returning FALSE
          // once one is found stops the enumeration.
          if (pid == s->pid && std::wstring(name) == L"#32770") s->box = hwnd;
          return s->box == nullptr;
        },
        reinterpret_cast<LPARAM>(&search));
    // The box's window exists a moment before its text and its showing.
    wchar_t text[2048] = {};
    if (!search.box || !IsWindowVisible(search.box) || GetDlgItemTextW(search.box, 0xFFFF, text, 2048) == 0)
      continue;
    run.box_text = text;
    // Posted, not sent, so the loop does not wait on the other process. If several boxes come, the
    // text of the last one read is kept.
    PostMessageW(search.box, WM_COMMAND, IDOK, 0);
  }
  // After the loop the process gets up to ten more seconds, then it is terminated and `ended`
  // stays false.
  if (WaitForSingleObject(process.get(), 10000) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 99);
    return run;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  run.ended = true;
  run.exit_code = code;
  // Standard error in the C runtime's text mode: line ends as CR LF.
  if (auto text = platform::read_file(errors, 1 << 20))
    for (char c : text.value())
      if (c != '\r') run.errors += c;
  std::error_code ignored;
  std::filesystem::remove(errors, ignored);
  return run;
}

}  // namespace tunora::test
